// Runs the built colvane binary in a fresh temporary directory and reads
// back what it left: files, standard output and the exit status.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace blackbox {

struct Result {
  int exit_status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  long peak_kib = 0;  // the child's peak resident memory, where measured
};

// A fresh temporary directory, removed with everything in it at the end.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes, int mode = 0644) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void mkdir(const std::string& name) const;
  // The names in the directory (not starting with "."), sorted.
  std::vector<std::string> list(const std::string& sub = ".") const;

  // Runs colvane with `args` in the directory, standard input from /dev/null,
  // or from a file holding `input` (outside the directory).
  Result run(const std::vector<std::string>& args) const;
  Result run_with_input(const std::vector<std::string>& args, const std::string& input) const;

  // Starts colvane like run() and kills it with SIGKILL after `microseconds`
  // (or lets it finish first); returns its exit status.
  int run_killed_after(const std::vector<std::string>& args, long microseconds) const;

 private:
  std::string dir_;
};

// The user and group a root run drops to, to see what an ordinary user sees.
inline constexpr uid_t kNobody = 65534;
inline constexpr gid_t kNogroup = 65534;

// A child that exits with this could not become the ordinary user or could
// not start the binary as that user; the test then cannot run here.
inline constexpr int kCannotRunAsUser = 125;

// A standard stream of the child: the test's own, /dev/null, or closed.
inline constexpr int kKeep = -1;
inline constexpr int kDevNull = -2;
inline constexpr int kClosed = -3;

// How a test starts the binary: every launch goes through exec_colvane.
struct Launch {
  std::string directory;  // where the run starts
  std::vector<std::string> args;
  std::vector<std::pair<int, rlim_t>> limits;  // setrlimit in the child
  bool as_ordinary_user = false;               // as root: kNobody first
  int in = kDevNull;                           // a descriptor, kKeep, kDevNull or kClosed
  int out = kKeep;
  int err = kKeep;  // kept, a sanitizer report shows in the test's output
  bool without_threads = false;  // every attempt to start a thread fails
};

// In a forked child: sets up `launch` and runs the binary; never returns.
// Exits 126 when the directory or a limit cannot be set, kCannotRunAsUser
// when the user cannot be changed, 127 (kCannotRunAsUser as the ordinary
// user) when the binary does not start.
[[noreturn]] void exec_colvane(const Launch& launch);

// "A\r\nB\r\n" from {"A", "B"}: the lines, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines);

// A file of the source tree, by its path from the top ("examples/GRADES.BAS").
std::string source_file(const std::string& path);

}  // namespace blackbox
