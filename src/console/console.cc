#include "console/console.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "fs/errors.h"

namespace colvane {

namespace {

constexpr std::int64_t kRedrawInterval_ns = 50'000'000;

// Diagnostics held for a terminal before they are written regardless.
constexpr std::size_t kTerminalBatch = 16 * 1024;

// Bytes handed to the terminal's writer and not yet taken, beyond which the
// run waits for the terminal rather than hold more.
constexpr std::size_t kTerminalHeld = 64 * 1024;

// Given back when memory first runs out, so that the failure stop that
// follows has room to be made.
constexpr std::size_t kMemoryReserve = 256 * 1024;
void* memory_reserve = nullptr;

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes what it can of `bytes` to `fd`; false at the first failure, with
// errno telling it.
bool write_fd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // Someone made the descriptor non-blocking: wait until it takes more.
        pollfd ready{fd, POLLOUT, 0};
        poll(&ready, 1, -1);
        continue;
      }
      return false;
    }
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Says once, on standard error, what failed; from then on nothing more is
// written to standard output. Made without allocating: memory may be what
// ran out.
void console_failed(Console& console, const char* what, int error_number) {
  if (console.write_failed) return;
  console.write_failed = true;
  char line[200];
  int length =
      std::snprintf(line, sizeof line,
                    "colvane: %s (%s); the run goes on without it and ends with exit status 1\n",
                    what, std::strerror(error_number));
  if (length > 0) write_fd(STDERR_FILENO, std::string_view(line, static_cast<std::size_t>(length)));
}

void write_out(Console& console, std::string_view bytes) {
  if (console.write_failed || bytes.empty()) return;
  if (!write_fd(console.fd, bytes)) {
    console_failed(console,
                   console.fd == STDOUT_FILENO ? "cannot write standard output"
                                               : "cannot write standard error",
                   errno);
  }
}

}  // namespace

// A terminal takes many rows far more slowly than the run makes them (the
// line discipline handles each line end on its own): the batches go to a
// thread that writes them while the run goes on, in the order handed over.
struct TerminalWriter {
  int fd = STDOUT_FILENO;
  std::mutex mutex;
  std::condition_variable wake_writer;  // bytes handed over, or the end
  std::condition_variable wake_run;     // a batch written
  std::string pending;                  // handed over, not yet taken
  bool busy = false;                    // a batch taken is being written
  bool closing = false;
  int failed_errno = 0;  // the first failed write; nothing is written after it
  std::thread thread;
};

namespace {

// The writer that standard error's notes wait for, so that where both streams
// meet each note follows the rows handed over before it.
TerminalWriter* active_writer = nullptr;

// The writer's thread: takes what is pending and writes it, until closing
// with nothing left. Swaps buffers rather than copy, so it allocates nothing.
void write_batches(TerminalWriter& writer) {
  std::string writing;
  std::unique_lock lock(writer.mutex);
  for (;;) {
    writer.wake_writer.wait(lock, [&] { return writer.closing || !writer.pending.empty(); });
    if (writer.pending.empty()) return;
    writing.swap(writer.pending);
    writer.busy = true;
    bool failed = writer.failed_errno != 0;
    lock.unlock();
    int error = failed || write_fd(writer.fd, writing) ? 0 : errno;
    writing.clear();
    lock.lock();
    if (error != 0) writer.failed_errno = error;
    writer.busy = false;
    writer.wake_run.notify_all();
  }
}

// Waits until the writer has written all that was handed to it; the errno of
// a failed write, or 0.
int wait_written(TerminalWriter& writer, std::unique_lock<std::mutex>& lock) {
  writer.wake_run.wait(lock, [&] { return writer.pending.empty() && !writer.busy; });
  return writer.failed_errno;
}

// Starts the terminal's writer the first time it is asked for; false when no
// thread can be had or the console is not on standard output, and the
// console writes for itself.
bool start_writer(Console& console) {
  if (console.writer_tried) return console.writer != nullptr;
  console.writer_tried = true;
  // A console on standard error stands beside a filter's text on standard
  // output, which may be the same terminal: the two keep the order in which
  // the run writes them only when one thread writes both.
  if (console.fd != STDOUT_FILENO) return false;
  try {
    std::unique_ptr<TerminalWriter, TerminalWriterStop> writer(new TerminalWriter);
    writer->fd = console.fd;
    writer->thread = std::thread(write_batches, std::ref(*writer));
    console.writer = std::move(writer);
    active_writer = console.writer.get();
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  return console.writer != nullptr;
}

// Hands the screen's bytes to the terminal's writer; with `wait`, returns
// once every byte handed over is written. A failed write is said here, on
// the run's own thread.
void hand_off(Console& console, bool wait) {
  TerminalWriter& writer = *console.writer;
  std::string& out = console.screen.out;
  std::unique_lock lock(writer.mutex);
  if (!out.empty()) {
    writer.wake_run.wait(lock, [&] { return writer.pending.size() < kTerminalHeld; });
    if (writer.pending.empty()) {
      writer.pending.swap(out);
    } else {
      writer.pending += out;
    }
    out.clear();
    writer.wake_writer.notify_one();
  }
  int failed = wait ? wait_written(writer, lock) : writer.failed_errno;
  lock.unlock();
  if (failed != 0) {
    console_failed(console,
                   writer.fd == STDOUT_FILENO ? "cannot write standard output"
                                              : "cannot write standard error",
                   failed);
  }
}

// Waits for the terminal's writer, if there is one, to have written all it holds.
void wait_for_writer() {
  if (active_writer == nullptr) return;
  std::unique_lock lock(active_writer->mutex);
  wait_written(*active_writer, lock);
}

// Writes out the rows moved to the held-rows file and empties it.
void write_held_rows(Console& console) {
  Screen& screen = console.screen;
  char block[16384];
  off_t at = 0;
  while (static_cast<std::size_t>(at) < screen.spilled && !console.write_failed) {
    ssize_t got = pread(console.held_fd, block, sizeof block, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      console_failed(console, "cannot read back the held console rows", got < 0 ? errno : EIO);
      break;
    }
    write_out(console, std::string_view(block, static_cast<std::size_t>(got)));
    at += got;
  }
  screen.spilled = 0;
  if (ftruncate(console.held_fd, 0) != 0) {
    // Nothing is lost: the next rows are written over the old ones.
  }
}

// An unlinked file for held rows: nobody else can open it, and it goes with
// the process whatever way the process ends.
int open_held_file() {
  for (const char* directory : {P_tmpdir, "."}) {
    int fd = open(directory, O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
  }
  char name[] = P_tmpdir "/.colvane-held-XXXXXX";
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd >= 0) unlink(name);
  return fd;
}

// Keeps the standard descriptor `fd` from being taken by a file of the run.
void occupy_if_closed(Console& console, int fd) {
  if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) return;
  int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (null_fd >= 0 && null_fd != fd) {
    dup2(null_fd, fd);
    close(null_fd);
  }
  if (fd == STDOUT_FILENO) console_failed(console, "standard output is closed", EBADF);
}

[[noreturn]] void stop_out_of_memory() {
  FixedText text = failure_text_fixed(fail(Error::out_of_memory, Site::out_of_memory));
  write_fd(STDOUT_FILENO, "\n");
  write_fd(STDOUT_FILENO, std::string_view(text.bytes, text.size));
  write_fd(STDOUT_FILENO, "\n");
  _exit(1);
}

void on_memory_exhausted() {
  if (memory_reserve == nullptr) stop_out_of_memory();
  std::free(memory_reserve);
  memory_reserve = nullptr;
  throw std::bad_alloc();
}

// Writes out all the screen holds before it returns.
void flush_console(Console& console) {
  Screen& screen = console.screen;
  if (console.writer && !console.write_failed) {
    hand_off(console, true);
    return;
  }
  std::string_view out = screen.out;
  if (screen.splice != std::string::npos) {
    write_out(console, out.substr(0, screen.splice));
    write_held_rows(console);
    out.remove_prefix(screen.splice);
    screen.splice = std::string::npos;
  }
  write_out(console, out);
  screen.out.clear();
}

// On a terminal, hands the screen's bytes to the writer's thread and goes
// on; written at once elsewhere or where there is no such thread.
void flush_in_background(Console& console) {
  if (console.screen.terminal && !console.write_failed && start_writer(console)) {
    hand_off(console, false);
  } else {
    flush_console(console);
  }
}

void wait_for_key(Console& console) {
  if (!console.screen.terminal || !console.input_is_terminal || console.write_failed) return;
  screen_line(console.screen, "");
  console.screen.out += "Hit any key to return to system";
  flush_console(console);
  termios saved{};
  bool raw = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (raw) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  tcflush(STDIN_FILENO, TCIFLUSH);
  char key = 0;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  if (raw) tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  screen_line(console.screen, "");
  flush_console(console);
}

}  // namespace

void open_console(Console& console) {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) occupy_if_closed(console, fd);
  console.screen.terminal = !console.write_failed && isatty(console.fd) == 1;
  console.input_is_terminal = isatty(STDIN_FILENO) == 1;
  console.error_is_terminal = isatty(STDERR_FILENO) == 1;
  winsize size{};
  if (console.screen.terminal && ioctl(console.fd, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0 && size.ws_col < 80) console.screen.width = size.ws_col;
    if (size.ws_row > 0) console.screen.height = size.ws_row;
  }
}

void console_begin_file(Console& console, std::string_view entry) {
  if (console.quiet) return;
  screen_begin_file(console.screen, entry);
  flush_console(console);
}

Error bound_held_rows(Console& console) {
  Screen& screen = console.screen;
  if (screen.terminal || screen.deferred.size() <= kHeldInMemory) return Error::none;
  if (console.write_failed) {
    screen.deferred.clear();  // nothing will show them
    return Error::none;
  }
  if (console.held_fd < 0) console.held_fd = open_held_file();
  if (console.held_fd < 0) return error_from_errno(errno);
  std::string_view rows = screen.deferred;
  auto at = static_cast<off_t>(screen.spilled);
  while (!rows.empty()) {
    ssize_t written = pwrite(console.held_fd, rows.data(), rows.size(), at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return written < 0 ? error_from_errno(errno) : Error::disk_full;
    rows.remove_prefix(static_cast<std::size_t>(written));
    at += written;
  }
  screen.spilled = static_cast<std::size_t>(at);
  screen.deferred.clear();
  return Error::none;
}

void console_progress(Console& console, std::int64_t line_number) {
  if (console.quiet) return;
  screen_line_done(console.screen, line_number);
  if (!console.screen.terminal) return;
  std::int64_t now = now_ns();
  if (now - console.last_redraw_ns < kRedrawInterval_ns) return;
  console.last_redraw_ns = now;
  screen_redraw_counter(console.screen);
  flush_in_background(console);
}

void console_diagnostic(Console& console, std::string_view text, bool line_end_first) {
  if (console.quiet) {
    // Without Processing rows a diagnostic is a row of its own, written out
    // in batches as well, wherever the console is.
    screen_line(console.screen, text);
  } else {
    screen_diagnostic(console.screen, text, line_end_first);
    if (!console.screen.terminal) return;
  }
  // A write for each of many diagnostics would cost the terminal more than
  // the run itself: they go out together, as often as the counter is
  // redrawn or when they fill a block.
  std::int64_t now = now_ns();
  if (console.screen.out.size() < kTerminalBatch && now - console.last_flush_ns < kRedrawInterval_ns) {
    return;
  }
  console.last_flush_ns = now;
  flush_in_background(console);
}

void console_end_file(Console& console) {
  if (!console.quiet) screen_end_file(console.screen);
  flush_console(console);
}

void console_line(Console& console, std::string_view text) {
  screen_line(console.screen, text);
  flush_console(console);
}

void console_failure(Console& console, std::string_view text) {
  screen_failure(console.screen, text);
  flush_console(console);
  wait_for_key(console);
}

void close_console(Console& console) {
  flush_console(console);
  console.writer.reset();
}

void TerminalWriterStop::operator()(TerminalWriter* writer) const {
  {
    std::lock_guard lock(writer->mutex);
    writer->closing = true;
    writer->wake_writer.notify_one();
  }
  if (writer->thread.joinable()) writer->thread.join();
  if (active_writer == writer) active_writer = nullptr;
  delete writer;
}

void write_text_output(Console& console, std::string_view bytes) {
  wait_for_writer();
  if (!write_fd(STDOUT_FILENO, bytes))
    console_failed(console, "cannot write standard output", errno);
}

void console_note(std::string_view text) {
  wait_for_writer();
  iovec parts[2] = {{const_cast<char*>(text.data()), text.size()}, {const_cast<char*>("\n"), 1}};
  while (writev(STDERR_FILENO, parts, 2) < 0 && errno == EINTR) {
  }
}

void guard_memory() {
  if (memory_reserve == nullptr) memory_reserve = std::malloc(kMemoryReserve);
  std::set_new_handler(on_memory_exhausted);
  // The program throws nothing but std::bad_alloc; whatever ends it through
  // std::terminate has run out of memory where no handler could catch it.
  std::set_terminate(stop_out_of_memory);
}

}  // namespace colvane
