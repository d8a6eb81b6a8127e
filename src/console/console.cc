#include "console/console.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "fs/descriptor.h"

namespace colvane {

namespace {

constexpr std::int64_t kRedrawInterval_ns = 50'000'000;

std::int64_t now_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Writes out what the screen holds. A console that cannot be written must
// not stop the run.
void flush_console(Console& console) {
  (void)write_all(STDOUT_FILENO, console.screen.out);
  console.screen.out.clear();
}

void wait_for_key(Console& console) {
  if (!console.screen.terminal || !console.input_is_terminal) return;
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
  console.screen.terminal = isatty(STDOUT_FILENO) == 1;
  console.input_is_terminal = isatty(STDIN_FILENO) == 1;
  winsize size{};
  if (console.screen.terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
    if (size.ws_col > 0 && size.ws_col < 80) console.screen.width = size.ws_col;
    if (size.ws_row > 0) console.screen.height = size.ws_row;
  }
}

void console_begin_file(Console& console, std::string_view entry) {
  screen_begin_file(console.screen, entry);
  flush_console(console);
}

void console_progress(Console& console, std::int64_t line_number) {
  screen_line_done(console.screen, line_number);
  if (!console.screen.terminal) return;
  std::int64_t now = now_ns();
  if (now - console.last_redraw_ns < kRedrawInterval_ns) return;
  console.last_redraw_ns = now;
  screen_redraw_counter(console.screen);
  flush_console(console);
}

void console_diagnostic(Console& console, std::string_view text, bool line_end_first) {
  screen_diagnostic(console.screen, text, line_end_first);
  if (console.screen.terminal) flush_console(console);
}

void console_end_file(Console& console) {
  screen_end_file(console.screen);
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

void close_console(Console& console) { flush_console(console); }

}  // namespace colvane
