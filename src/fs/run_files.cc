/*
 * Wraps system descriptors in the structures a run reads and writes through. Standard streams are
 * duplicated, so closing the run's copy leaves the process's own descriptor open. A scratch file
 * is passed on as a descriptor and a /proc path that names it by number, so the two must be kept
 * together. Raw lines are read by opening once and then asking until `got` is false, with the
 * position kept in RawLines between calls.
 */
#include "fs/run_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "fs/errors.h"
#include "fs/paths.h"

namespace colvane {

namespace {

constexpr std::size_t kRawBlock = 64 * 1024;

Error duplicate(int fd, UniqueFd& copy) {
  // The lower bound of 3 keeps the copy off descriptors 0 to 2 even when one of those is closed.
  copy.reset(fcntl(fd, F_DUPFD_CLOEXEC, 3));
  return copy.is_open() ? Error::none : last_error();
}

}  // namespace

Error open_standard_input(InputFile& file) {
  file.fd.reset();
  if (Error error = duplicate(STDIN_FILENO, file.fd); error != Error::none) return error;
  struct stat info;
  // A failed fstat is not an error; the identity is then left as it was.
  if (fstat(file.fd.get(), &info) == 0) file.id = FileId{info.st_dev, info.st_ino};
  file.size = 0;  // read to its end, whatever it is
  start_stream(file.buffer);
  return Error::none;
}

Error open_standard_output(OutputFile& file) {
  if (Error error = duplicate(STDOUT_FILENO, file.fd); error != Error::none) return error;
  struct stat info;
  if (fstat(file.fd.get(), &info) == 0) file.id = FileId{info.st_dev, info.st_ino};
  file.buffer.resize(kWriteBlock);
  file.used = 0;
  file.line_end = kCrLfEnd;
  return Error::none;
}

Error create_scratch_output(OutputFile& file, std::string& path) {
  // With O_TMPFILE, O_EXCL bars the file from being linked into the file system later.
  file.fd.reset(open(P_tmpdir, O_RDWR | O_TMPFILE | O_EXCL | O_CLOEXEC, 0600));
  if (!file.fd.is_open()) {
    // A file system without unnamed files: a named one, unlinked at once.
    char name[] = P_tmpdir "/.colvane-scratch-XXXXXX";
    file.fd.reset(mkostemp(name, O_CLOEXEC));
    if (!file.fd.is_open()) return last_error();
    unlink(name);
  }
  struct stat info;
  if (fstat(file.fd.get(), &info) == 0) file.id = FileId{info.st_dev, info.st_ino};
  file.buffer.resize(kWriteBlock);
  file.used = 0;
  file.line_end = kCrLfEnd;
  // Descriptor 5 gives "/proc/self/fd/5". Opening that starts a new file position at 0, apart from
  // the writer's.
  path = "/proc/self/fd/" + std::to_string(file.fd.get());
  return Error::none;
}

Error spool_standard_input(UniqueFd& fd, std::string& path) {
  OutputFile scratch;
  if (Error error = create_scratch_output(scratch, path); error != Error::none) return error;
  std::vector<char> block(kRawBlock);
  for (;;) {
    ssize_t got = read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return last_error();
    if (got == 0) break;
    // Written straight to the descriptor, past the scratch buffer, so nothing needs flushing
    // before the descriptor is handed over.
    if (Error error = write_all(scratch.fd.get(),
                                std::string_view(block.data(), static_cast<std::size_t>(got)));
        error != Error::none) {
      return error;
    }
  }
  // A move keeps the descriptor's number, which `path` contains.
  fd = std::move(scratch.fd);
  return Error::none;
}

// A program at /opt/x/bin/prog gives the prefix /opt/x and so /opt/x/share/colvane. The configured
// directory follows unless it is the same one.
std::vector<std::string> installed_control_directories() {
  std::vector<std::string> directories;
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string program(self, static_cast<std::size_t>(length));
    std::string bin = program.substr(0, program.rfind('/'));
    std::string prefix = bin.substr(0, bin.rfind('/'));
    directories.push_back(prefix + "/share/colvane");
  }
  std::string configured = COLVANE_DATADIR;
  if (directories.empty() || directories.front() != configured) directories.push_back(configured);
  return directories;
}

Error list_subdirectories(const std::string& directory, std::vector<std::string>& names) {
  names.clear();
  DirStream dir = open_dir(directory);
  if (!dir) return last_error();
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    // This also skips "." and "..", which would send a recursive walk round in circles.
    if (name.empty() || name[0] == '.') continue;
    struct stat info;
    // lstat: a link to a directory is not walked into.
    if (lstat(join_path(directory, name).c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      names.push_back(std::move(name));
    }
    // readdir returns null both at the end and on failure, and only errno tells them apart; one
    // left by lstat would look like a failed listing.
    errno = 0;
  }
  if (errno != 0) return last_error();
  std::sort(names.begin(), names.end());
  return Error::none;
}

Error open_raw_lines(const std::string& path, RawLines& lines) {
  lines.fd.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!lines.fd.is_open()) return last_error();
  lines.buffer.clear();
  lines.begin = 0;
  lines.at_end = false;
  return Error::none;
}

Error next_raw_line(RawLines& lines, std::string_view& line, bool& got) {
  std::size_t scan = lines.begin;
  for (;;) {
    std::size_t end = lines.buffer.find('\n', scan);
    if (end != std::string::npos || lines.at_end) {
      std::size_t stop = end == std::string::npos ? lines.buffer.size() : end + 1;
      got = stop > lines.begin;
      line = std::string_view(lines.buffer).substr(lines.begin, stop - lines.begin);
      lines.begin = stop;
      return Error::none;
    }
    // Bytes already searched are not searched again. With "ab\ncd" and the first line taken, "cd"
    // moves to the front, `scan` becomes 2 and the new bytes land there.
    scan = lines.buffer.size();
    if (lines.begin > 0) {  // keep only the unfinished line
      lines.buffer.erase(0, lines.begin);
      scan -= lines.begin;
      lines.begin = 0;
    }
    std::size_t had = lines.buffer.size();
    lines.buffer.resize(had + kRawBlock);
    ssize_t count = 0;
    do {
      count = read(lines.fd.get(), lines.buffer.data() + had, kRawBlock);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      // Drops the space added for the read, which would otherwise pass for text.
      lines.buffer.resize(had);
      return last_error();
    }
    lines.buffer.resize(had + static_cast<std::size_t>(count));
    // The next round hands out what is left as a last line without a line feed, or sets `got` to
    // false if nothing is.
    if (count == 0) lines.at_end = true;
  }
}

}  // namespace colvane
