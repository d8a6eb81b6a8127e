// Runs of the binary that must end within a time (a run that hangs is a
// failure, not a stuck test), optionally under strace with one system call
// held back for a while, so that a test can act inside that window every
// time: while the call is held the run stands still, and `while_held` runs.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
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

// A system call to hold back: strace delays the first call of `call` (the
// first on `path` when it is set) by `hold_ms` milliseconds. The call is one
// that call_number() knows.
struct HeldCall {
  std::string call;
  std::string path;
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

// The number of the system call `name`, for the calls tests hold or wait
// for; -1 for any other.
inline long call_number(const std::string& name) {
  static const std::pair<const char*, long> known[] = {
      {"openat", SYS_openat},       {"fchown", SYS_fchown},     {"fchmod", SYS_fchmod},
      {"fsync", SYS_fsync},         {"fdatasync", SYS_fdatasync}, {"renameat", SYS_renameat},
      {"renameat2", SYS_renameat2}, {"unlinkat", SYS_unlinkat}, {"write", SYS_write},
      {"flock", SYS_flock}};
  for (const auto& [known_name, number] : known) {
    if (name == known_name) return number;
  }
  return -1;
}

// True when the system-call argument `value` of process `pid` names `path`:
// a name ending in it, or a descriptor open on it.
inline bool argument_names(pid_t pid, unsigned long value, const std::string& path) {
  std::string p = "/proc/" + std::to_string(pid);
  auto ends_in_path = [&](const std::string& name) {
    return name == path || (name.size() > path.size() && name.ends_with("/" + path));
  };
  if (value < 65536) {
    char target[4096];
    ssize_t length = ::readlink((p + "/fd/" + std::to_string(value)).c_str(), target, sizeof target);
    return length > 0 && ends_in_path(std::string(target, static_cast<std::size_t>(length)));
  }
  int memory = ::open((p + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (memory < 0) return false;
  char name[4096] = {};
  ssize_t got = ::pread(memory, name, sizeof name - 1, static_cast<off_t>(value));
  ::close(memory);
  return got > 0 && ends_in_path(std::string(name, ::strnlen(name, static_cast<std::size_t>(got))));
}

// True while thread `tid` of process `pid` stands in a tracing stop at the
// entry of system call `number` (with an argument naming `path`, when set),
// as /proc tells it.
inline bool stopped_in_call(pid_t pid, pid_t tid, long number, const std::string& path) {
  std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
  std::string stat = slurp(task + "/stat");
  std::size_t close = stat.rfind(')');
  if (close == std::string::npos || stat.compare(close + 1, 3, " t ") != 0) return false;
  std::istringstream call(slurp(task + "/syscall"));
  long seen = -1;
  call >> seen;
  if (number < 0 || seen != number) return false;
  if (path.empty()) return true;
  std::string argument;
  for (int i = 0; i < 6 && call >> argument; ++i) {
    if (argument_names(pid, std::stoul(argument, nullptr, 16), path)) return true;
  }
  return false;
}

// The first child of `pid` (the traced binary under strace), or 0.
inline pid_t first_child(pid_t pid) {
  std::string p = std::to_string(pid);
  std::istringstream children(slurp("/proc/" + p + "/task/" + p + "/children"));
  pid_t child = 0;
  children >> child;
  return child;
}

// True while some thread of the binary that `strace_pid` traces is stopped
// in the held call. Every call strace merely looks at stops too, but only
// briefly; the held one is told from those by its number and its path, not
// by how long it stands still, which a loaded machine stretches for any.
inline bool held_now(pid_t strace_pid, const HeldCall& held) {
  pid_t traced = first_child(strace_pid);
  if (traced == 0) return false;
  DIR* tasks = ::opendir(("/proc/" + std::to_string(traced) + "/task").c_str());
  if (tasks == nullptr) return false;
  bool stopped = false;
  while (dirent* entry = ::readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    pid_t tid = static_cast<pid_t>(std::atol(entry->d_name));
    if (stopped_in_call(traced, tid, call_number(held.call), held.path)) stopped = true;
  }
  ::closedir(tasks);
  return stopped;
}

// True once the held call is reached, false at `deadline_ms` (a run that
// ended or never came to it).
inline bool wait_until_held(pid_t strace_pid, const HeldCall& held, long deadline_ms) {
  while (now_ms() < deadline_ms) {
    if (held_now(strace_pid, held)) return true;
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(strace_pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid != 0) {
      return false;
    }
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

}  // namespace detail

// True once a child of this process (of any of its threads) sleeps in
// system call `call`; false at `deadline_ms` (on detail::now_ms()'s clock).
inline bool child_sleeps_in(const std::string& call, long deadline_ms) {
  long number = detail::call_number(call);
  while (detail::now_ms() < deadline_ms) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) return false;
    bool found = false;
    for (dirent* entry; !found && (entry = ::readdir(tasks)) != nullptr;) {
      if (entry->d_name[0] == '.') continue;
      std::istringstream children(
          detail::slurp(std::string("/proc/self/task/") + entry->d_name + "/children"));
      for (pid_t child = 0; !found && children >> child;) {
        std::istringstream now(detail::slurp("/proc/" + std::to_string(child) + "/syscall"));
        long seen = -1;
        found = now >> seen && number >= 0 && seen == number;
      }
    }
    ::closedir(tasks);
    if (found) return true;
    timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
  return false;
}

// Runs colvane in `dir` with `args` (under strace when `held` has a call),
// standard output and error caught, and kills it after `seconds`.
inline TimedResult run_timed(const std::string& dir, const std::vector<std::string>& args,
                             int seconds = 60, const HeldCall& held = {},
                             bool as_ordinary_user = false) {
  std::vector<std::string> command;
  if (!held.call.empty()) {
    command = {"strace", "-f", "-qq", "-o", "/dev/null", "--seccomp-bpf", "-e", "trace=" + held.call};
    if (!held.path.empty()) command.insert(command.end(), {"-P", held.path});
    command.insert(command.end(),
                   {"-e", "inject=" + held.call + ":delay_enter=" + std::to_string(held.hold_ms * 1000) +
                              ":when=1"});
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
  if (!held.call.empty() && detail::wait_until_held(child, held, deadline)) {
    if (held.while_held) held.while_held();
    // Only an action done within the window counts.
    result.held = detail::held_now(child, held);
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
