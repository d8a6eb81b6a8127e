// Owned file descriptors and directory streams, and whole reads and writes
// through a descriptor.
#pragma once

#include <dirent.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/failure.h"

namespace colvane {

// Owns one open descriptor and closes it when it goes; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool is_open() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

  // Closes what it holds (its failure ignored) and takes `fd`.
  void reset(int fd = -1);

  // Closes what it holds and says how that went: a failed close can be the
  // first word of a lost write. Closing nothing succeeds.
  Error close();

 private:
  int fd_ = -1;
};

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// An open directory stream, closed when it goes.
using DirStream = std::unique_ptr<DIR, DirCloser>;

// Opens the directory `path` ("" for the current one); null when it cannot,
// with errno set.
DirStream open_dir(const std::string& path);

// Opens the directory `path` ("" for the current one) as a descriptor for
// the calls relative to it; not open when it cannot be, with errno set.
UniqueFd open_directory(const std::string& path);

// Writes all of `bytes`, through short writes and interruptions; a write
// that takes nothing is "Disk full".
Error write_all(int fd, std::string_view bytes);

// write_all for the `count` pieces at `pieces`, one after the other, in
// as few calls as the system takes.
Error write_all_pieces(int fd, const std::string_view* pieces, std::size_t count);

// Reads until `size` bytes or the end of the file; `got` is how many came.
Error read_full(int fd, char* data, std::size_t size, std::size_t& got);

}  // namespace colvane
