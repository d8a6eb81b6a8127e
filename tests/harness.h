// Runs the built colvane binary in a fresh temporary directory and reads
// back what it left: files, standard output and the exit status.
#pragma once

#include <string>
#include <vector>

namespace blackbox {

struct Result {
  int exit_status = -1;
  std::string out;  // standard output
  std::string err;  // standard error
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

  // Runs colvane with `args` in the directory, standard input from /dev/null.
  Result run(const std::vector<std::string>& args) const;

  // Starts colvane like run() and kills it with SIGKILL after `microseconds`
  // (or lets it finish first); returns its exit status.
  int run_killed_after(const std::vector<std::string>& args, long microseconds) const;

 private:
  std::string dir_;
};

// In a forked child: runs colvane in `dir` with `args`; never returns.
[[noreturn]] void exec_colvane_in(const std::string& dir, const std::vector<std::string>& args);

// "A\r\nB\r\n" from {"A", "B"}: the lines, each followed by CR LF.
std::string crlf(const std::vector<std::string>& lines);

// A file of the source tree, by its path from the top ("examples/GRADES.BAS").
std::string source_file(const std::string& path);

}  // namespace blackbox
