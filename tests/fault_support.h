// For the fault tests: running the binary under conditions that the plain
// harness does not set up (another directory, an unprivileged user, resource
// limits, a console that blocks), and checks on what a run leaves behind.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "reference/reading_rules.h"

namespace blackbox {

struct RunOptions {
  std::string directory;  // where the run starts
  bool as_ordinary_user = false;
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit in the child
  bool without_threads = false;                // no thread can be started
  // When set, standard output is a pipe that is full before the run starts,
  // so the run blocks at its first console write (after its first file is
  // done); `while_blocked` runs then, and the pipe is drained after it.
  std::function<void(pid_t)> while_blocked;
};

inline RunOptions in_directory(const std::string& directory) {
  RunOptions options;
  options.directory = directory;
  return options;
}

inline RunOptions with_limit(int resource, rlim_t value) {
  RunOptions options;
  options.limits.emplace_back(resource, value);
  return options;
}

namespace detail {

inline std::string drain(int fd) {
  std::string text;
  char block[65536];
  for (;;) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return text;
    text.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace detail

inline Result run_with(const std::vector<std::string>& args, const RunOptions& options) {
  int out_pipe[2];
  if (::pipe(out_pipe) != 0) throw std::runtime_error("pipe failed");
  std::size_t prefill = 0;
  if (options.while_blocked) {
    int size = ::fcntl(out_pipe[1], F_SETPIPE_SZ, 4096);
    if (size <= 0) throw std::runtime_error("F_SETPIPE_SZ failed");
    prefill = static_cast<std::size_t>(size);
    std::string filler(prefill, '#');
    if (::write(out_pipe[1], filler.data(), filler.size()) != static_cast<ssize_t>(prefill)) {
      throw std::runtime_error("cannot fill the pipe");
    }
  }
  // A forked child starts with this process's pages, which its peak counts
  // until the exec: memory this process freed is given back first.
  ::malloc_trim(0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out_pipe[0]);
    Launch launch{options.directory, args, options.limits, options.as_ordinary_user, kDevNull,
                  out_pipe[1], kKeep};
    launch.without_threads = options.without_threads;
    exec_colvane(launch);
  }
  ::close(out_pipe[1]);
  if (options.while_blocked) options.while_blocked(child);
  Result result;
  result.out = detail::drain(out_pipe[0]).substr(prefill);
  ::close(out_pipe[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peak_kib = usage.ru_maxrss;
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Whether a run's peak memory says anything: the sanitizers' own memory
// would hide it.
inline bool peaks_checked() {
#ifdef COLVANE_SANITIZED
  return false;
#else
  return true;
#endif
}

inline Result run_in(const Sandbox& box, const std::vector<std::string>& args,
                     RunOptions options = {}) {
  if (options.directory.empty()) options.directory = box.dir();
  return run_with(args, options);
}

// True when standard output ends with one failure stop with `message`:
// a line end, the message, " in module COLVANE  at address " and a code
// location of four hexadecimal digits, a colon and four more, a line end.
inline bool ends_with_failure_stop(const std::string& out, const std::string& message) {
  const std::string text = "\n" + message + " in module COLVANE  at address ";
  const std::size_t location = 9;  // SSSS:OOOO
  if (out.size() < text.size() + location + 1 || out.back() != '\n') return false;
  std::size_t at = out.size() - 1 - location;
  if (out.compare(at - text.size(), text.size(), text) != 0) return false;
  for (std::size_t i = 0; i < location; ++i) {
    char c = out[at + i];
    bool hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    if (i == 4 ? c != ':' : !hex) return false;
  }
  return true;
}

// The bytes from the first Ctrl-Z on when more than Ctrl-Z characters
// follow it: what a run writes back after the lines.
inline std::string kept_tail(const std::string& bytes) {
  std::size_t cut = bytes.find('\x1a');
  if (cut == std::string::npos || bytes.find_first_not_of('\x1a', cut) == std::string::npos) {
    return "";
  }
  return bytes.substr(cut);
}

// True when `output` is `input` (a CR file) reindented without a case mode:
// line for line, some blanks, the input line without its leading blanks, CR
// LF; then the kept tail.
inline bool is_reindented(const std::string& input, const std::string& output) {
  std::size_t at = 0;
  for (const std::string& line : colvane::reference::reference_reading(input).lines) {
    std::size_t first = line.find_first_not_of(' ');
    std::string trimmed = first == std::string::npos ? "" : line.substr(first);
    while (at < output.size() && output[at] == ' ') ++at;
    if (output.compare(at, trimmed.size() + 2, trimmed + "\r\n") != 0) return false;
    at += trimmed.size() + 2;
  }
  return output.compare(at, std::string::npos, kept_tail(input)) == 0;
}

// A deterministic stream of bytes for the hostile inputs.
inline std::string random_bytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull ^ seed;
  for (char& c : bytes) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    c = static_cast<char>(state >> 56);
  }
  return bytes;
}

}  // namespace blackbox
