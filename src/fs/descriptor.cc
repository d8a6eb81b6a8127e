#include "fs/descriptor.h"

#include <fcntl.h>

#include <unistd.h>

#include <cerrno>

#include "fs/errors.h"

namespace colvane {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Error UniqueFd::close() {
  int fd = release();
  if (fd < 0) return Error::none;
  // Linux closes the descriptor even when close reports EINTR.
  if (::close(fd) != 0 && errno != EINTR) return last_error();
  return Error::none;
}

DirStream open_dir(const std::string& path) {
  return DirStream(opendir(path.empty() ? "." : path.c_str()));
}

UniqueFd open_directory(const std::string& path) {
  return UniqueFd(open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

Error write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t done = write(fd, bytes.data(), bytes.size());
    if (done < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (done == 0) return Error::disk_full;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return Error::none;
}

Error read_full(int fd, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t done = read(fd, data + got, size - got);
    if (done < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  return Error::none;
}

}  // namespace colvane
