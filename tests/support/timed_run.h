// Runs of the binary that must end within a time (a run that hangs is a
// failure, not a stuck test), optionally under strace with one system call
// held back for a while, so that a test can act inside that window every
// time: while the call is held the run stands still, and `while_held` runs.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace blackbox {

struct TimedResult {
  int exit_status = -1;
  bool timed_out = false;
  bool held = false;  // the held call was seen and `while_held` ran
  std::string out;
  std::string err;
};

// A system call to hold back: strace delays the `when`-th call of `call`
// (counting only calls on `path` when it is set) by `hold_ms` milliseconds.
struct HeldCall {
  std::string call;
  std::string path;
  int when = 1;
  int hold_ms = 3000;
  std::function<void()> while_held;
};

inline bool have_strace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

namespace detail {

inline long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

inline std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The state letter of process `pid` ("t" while strace holds it), or "".
inline std::string process_state(pid_t pid) {
  std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
  std::size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

// The first child of `pid` (the traced binary under strace), or 0.
inline pid_t first_child(pid_t pid) {
  std::string p = std::to_string(pid);
  std::istringstream children(slurp("/proc/" + p + "/task/" + p + "/children"));
  pid_t child = 0;
  children >> child;
  return child;
}

// True once `pid`'s traced child has stood still in a tracing stop for a
// third of a second: the held call, since every other stop is brief.
inline bool wait_until_held(pid_t strace_pid, long deadline_ms) {
  long still_since = -1;
  while (now_ms() < deadline_ms) {
    pid_t traced = first_child(strace_pid);
    bool stopped = traced != 0 && process_state(traced) == "t";
    if (!stopped) {
      still_since = -1;
    } else if (still_since < 0) {
      still_since = now_ms();
    } else if (now_ms() - still_since > 330) {
      return true;
    }
    timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace detail

// Runs colvane in `dir` with `args` (under strace when `held` has a call),
// standard output and error caught, and kills it after `seconds`.
inline TimedResult run_timed(const std::string& dir, const std::vector<std::string>& args,
                             int seconds = 20, const HeldCall& held = {},
                             bool as_ordinary_user = false) {
  std::vector<std::string> command;
  if (!held.call.empty()) {
    command = {"strace", "-f", "-qq", "-o", "/dev/null", "--seccomp-bpf", "-e", "trace=" + held.call};
    if (!held.path.empty()) command.insert(command.end(), {"-P", held.path});
    command.insert(command.end(),
                   {"-e", "inject=" + held.call + ":delay_enter=" + std::to_string(held.hold_ms * 1000) +
                              ":when=" + std::to_string(held.when)});
  }
  command.push_back(COLVANE_BINARY);
  command.insert(command.end(), args.begin(), args.end());
  int out_pipe[2], err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  pid_t child = ::fork();
  if (child == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    if (as_ordinary_user && ::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)) {
      _exit(kCannotRunAsUser);
    }
    int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    if (!held.call.empty()) {
      // LeakSanitizer cannot work under ptrace; the rest of a sanitized
      // build still checks the run.
      std::string asan = "detect_leaks=0";
      if (const char* given = std::getenv("ASAN_OPTIONS")) asan = std::string(given) + ":" + asan;
      ::setenv("ASAN_OPTIONS", asan.c_str(), 1);
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  TimedResult result;
  long deadline = detail::now_ms() + seconds * 1000L;
  if (!held.call.empty() && detail::wait_until_held(child, deadline)) {
    result.held = true;
    if (held.while_held) held.while_held();
  }
  pollfd streams[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_streams = 2;
  while (open_streams > 0) {
    long left = deadline - detail::now_ms();
    if (left <= 0 || ::poll(streams, 2, static_cast<int>(left)) <= 0) {
      result.timed_out = true;
      ::kill(child, SIGKILL);
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char block[65536];
      ssize_t got = ::read(streams[i].fd, block, sizeof block);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(block, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        streams[i].fd = -1;
        --open_streams;
      }
    }
  }
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace blackbox
