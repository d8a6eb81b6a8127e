/*
 * Gives tests a scratch directory and launches the binary in it, returning its output and exit
 * status. Each launch forks: the child turns into the binary through exec_colvane, while the
 * parent collects what the pipes carry and reaps it. Setup failures in the child become reserved
 * exit codes, since the child has no other way to tell the test. In the parent, a death by signal
 * is reported as 128 plus the signal number.
 */
#include "harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace blackbox {

namespace {

// Reads until end of file, which a pipe reaches only when every write end is closed; the caller
// must close its own first.
std::string slurp_fd(int fd) {
  std::string text;
  char block[65536];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) text.append(block, static_cast<size_t>(got));
  return text;
}

std::string read_path(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Sandbox::Sandbox() {
  char pattern[] = "/tmp/colvane-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = pattern;
}

Sandbox::~Sandbox() {
  // The chmod comes first because rm cannot empty a directory that a test left without write or
  // search permission.
  std::string command = "chmod -R u+rwx '" + dir_ + "' 2>/dev/null; rm -rf '" + dir_ + "'";
  [[maybe_unused]] int ignored = std::system(command.c_str());
}

void Sandbox::write(const std::string& name, const std::string& bytes, int mode) const {
  // The old entry is unlinked first, so a read-only file or a link is replaced rather than written
  // through. The inner block closes the stream before chmod, so a mode such as 0444 cannot hinder
  // the writing, and the umask has no say in the final mode.
  std::string full = path(name);
  ::unlink(full.c_str());
  {
    std::ofstream out(full, std::ios::binary);
    out << bytes;
  }
  ::chmod(full.c_str(), static_cast<mode_t>(mode));
}

std::string Sandbox::read(const std::string& name) const { return read_path(path(name)); }

bool Sandbox::exists(const std::string& name) const {
  // lstat does not follow links, so a dangling link still counts as existing.
  struct stat info;
  return ::lstat(path(name).c_str(), &info) == 0;
}

void Sandbox::mkdir(const std::string& name) const { ::mkdir(path(name).c_str(), 0755); }

std::vector<std::string> Sandbox::list(const std::string& sub) const {
  std::vector<std::string> names;
  DIR* directory = ::opendir(path(sub).c_str());
  if (directory == nullptr) return names;
  while (dirent* entry = ::readdir(directory)) {
    if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  // Byte order, so capitals come first: "S.CTL" stands before "b.Bas".
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Makes `fd` (a descriptor, kKeep, kDevNull or kClosed) the child's stream
// `target`.
void set_stream(int fd, int target, int null_flags) {
  if (fd == kKeep) return;
  if (fd == kClosed) {
    ::close(target);
    return;
  }
  if (fd == kDevNull) fd = ::open("/dev/null", null_flags);
  ::dup2(fd, target);
}

// Makes every new thread fail to start as when the system has none to give:
// clone3 is refused as unknown, so that the C library falls back to clone,
// and clone with CLONE_THREAD fails with EAGAIN. Exits 126 when the filter
// cannot be set.
void forbid_threads() {
#if !defined(__x86_64__)
  _exit(126);
#endif
  // Jump counts are instructions to skip after the current one. For clone without CLONE_THREAD, as
  // in a plain fork, the flag test skips one and lands on the final ALLOW; any call other than
  // clone3 or clone skips three to the same place.
  sock_filter program[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone3, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EAGAIN),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
  // Without no_new_privs the kernel refuses a filter from an unprivileged process, which the child
  // may be by now. The filter outlasts execv.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    _exit(126);
  }
}

}  // namespace

void exec_colvane(const Launch& launch) {
  // _exit runs no destructors, so the child's copy of a Sandbox does not delete the directory the
  // parent still uses.
  if (::chdir(launch.directory.c_str()) != 0) _exit(126);
  for (const auto& [resource, value] : launch.limits) {
    // Soft and hard limit are both set, before the user changes, since raising a hard limit takes
    // privilege.
    rlimit limit{value, value};
    if (::setrlimit(resource, &limit) != 0) _exit(126);
  }
  if (launch.as_ordinary_user && ::geteuid() == 0) {
    // Groups go first: after setuid the process may no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0) {
      _exit(kCannotRunAsUser);
    }
  }
  set_stream(launch.in, 0, O_RDONLY);
  set_stream(launch.out, 1, O_WRONLY);
  set_stream(launch.err, 2, O_WRONLY);
  if (launch.without_threads) forbid_threads();
  std::vector<std::string> copies(launch.args);
  std::string binary = COLVANE_BINARY;
  // No shell is involved, so a mask such as "*.BAS" reaches the binary unexpanded. The pointers
  // refer into `copies`, which must not change before execv.
  std::vector<char*> argv{binary.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  ::execv(binary.c_str(), argv.data());
  _exit(launch.as_ordinary_user ? kCannotRunAsUser : 127);
}

int Sandbox::run_killed_after(const std::vector<std::string>& args, long microseconds) const {
  pid_t child = ::fork();
  if (child == 0) exec_colvane(Launch{dir_, args, {}, false, kDevNull, kDevNull, kDevNull});
  ::usleep(static_cast<useconds_t>(microseconds));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that finished early stays a zombie until waitpid, so the kill does not alter its
  // status; a killed one gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

Result run_launch(const std::string& dir, const std::vector<std::string>& args, int in) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    exec_colvane(Launch{dir, args, {}, false, in, out_pipe[1], err_pipe[1]});
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  Result result;
  // Reading comes before waitpid, because a child whose output exceeds the pipe's capacity cannot
  // exit until someone reads it.
  result.out = slurp_fd(out_pipe[0]);
  result.err = slurp_fd(err_pipe[0]);
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace

Result Sandbox::run(const std::vector<std::string>& args) const {
  return run_launch(dir_, args, kDevNull);
}

Result Sandbox::run_with_input(const std::vector<std::string>& args,
                               const std::string& input) const {
  char name[] = "/tmp/colvane-input-XXXXXX";
  int fd = ::mkstemp(name);
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  ::unlink(name);
  // The name is already gone, but the data lives as long as a descriptor is open. The child shares
  // this file offset, so without the seek back to 0 it would start at the end and read nothing.
  if (::write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    throw std::runtime_error("cannot write the input file");
  }
  Result result = run_launch(dir_, args, fd);
  ::close(fd);
  return result;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string source_file(const std::string& path) {
  return read_path(std::string(COLVANE_SOURCE_DIR) + "/" + path);
}

}  // namespace blackbox
