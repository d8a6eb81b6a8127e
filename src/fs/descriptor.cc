/*
 * Wraps the POSIX descriptor calls in owner objects and Error results. The transfer loops retry on
 * EINTR, advance past what the system took and stop at the first other failure, by which time
 * earlier bytes may already have moved. write_all_pieces passes a piece cut short to write_all,
 * then goes on gathering.
 */
#include "fs/descriptor.h"

#include <fcntl.h>
#include <sys/uio.h>

#include <unistd.h>

#include <cerrno>

#include "fs/errors.h"

namespace colvane {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

Error UniqueFd::close() {
  // Released first, so the destructor cannot close the same number again after another open has
  // reused it.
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

Error write_all_pieces(int fd, const std::string_view* pieces, std::size_t count) {
  constexpr std::size_t kPiecesAtOnce = 64;  // far below any system's IOV_MAX
  while (count > 0) {
    iovec parts[kPiecesAtOnce];
    std::size_t used = 0;
    for (; used < count && used < kPiecesAtOnce; ++used) {
      parts[used].iov_base = const_cast<char*>(pieces[used].data());
      parts[used].iov_len = pieces[used].size();
    }
    ssize_t done = writev(fd, parts, static_cast<int>(used));
    if (done < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A batch of empty pieces also writes zero bytes; that is no error, and the loop below skips
    // them.
    if (done == 0) {
      bool any = false;
      for (std::size_t i = 0; i < used; ++i) any = any || parts[i].iov_len > 0;
      if (any) return Error::disk_full;
    }
    // Past what was taken; a piece taken in part is finished on its own.
    auto left = static_cast<std::size_t>(done);
    // With pieces of 3, 0 and 5 bytes and 4 taken, the first two are dropped, left is 1, and
    // write_all gets the third's last 4 bytes.
    for (; count > 0 && pieces->size() <= left; ++pieces, --count) left -= pieces->size();
    if (count > 0 && left > 0) {
      if (Error error = write_all(fd, pieces->substr(left)); error != Error::none) return error;
      ++pieces;
      --count;
    }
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
    // End of file is no error: got simply stays below size.
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  return Error::none;
}

}  // namespace colvane
