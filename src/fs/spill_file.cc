/*
 * Stores spilled bytes in a file that has no name, so the system frees it once its descriptor is
 * closed. The directory is chosen first, the file made in it, and the descriptor then moved into
 * the store. Reads and writes carry their own offsets and share no file position.
 */
#include "fs/spill_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

#include "fs/descriptor.h"

namespace colvane {

namespace {

class SpillFile final : public SpillStore {
 public:
  explicit SpillFile(UniqueFd fd) : fd_(std::move(fd)) {}

  bool write_at(std::uint64_t offset, const void* bytes, std::size_t size) override {
    const char* data = static_cast<const char*>(bytes);
    for (std::size_t done = 0; done < size;) {
      // A write may take fewer bytes than asked: if 60 of 100 at offset 4096 are taken, the next
      // asks for 40 at 4156.
      ssize_t wrote = ::pwrite(fd_.get(), data + done, size - done,
                               static_cast<off_t>(offset + done));
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) return false;
      done += static_cast<std::size_t>(wrote);
    }
    return true;
  }

  bool read_at(std::uint64_t offset, void* bytes, std::size_t size) override {
    char* data = static_cast<char*>(bytes);
    for (std::size_t done = 0; done < size;) {
      ssize_t got = ::pread(fd_.get(), data + done, size - done,
                            static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      // Reaching the end of the file early is a failure too, with `bytes` perhaps partly filled.
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

 private:
  UniqueFd fd_;
};

// A file without a name in `directory`: O_TMPFILE where the file system has
// it, otherwise a unique name removed at once.
UniqueFd unnamed_file(const std::string& directory) {
  UniqueFd fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  // Only errors that can mean O_TMPFILE is not supported lead to the named file.
  if (fd.is_open() || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string pattern = directory + "/colvane-spill-XXXXXX";
  fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.is_open()) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

std::unique_ptr<SpillStore> open_spill_file() {
  const char* tmpdir = ::getenv("TMPDIR");
  UniqueFd fd = unnamed_file(tmpdir != nullptr && tmpdir[0] != 0 ? tmpdir : "/tmp");
  if (!fd.is_open()) return nullptr;
  return std::make_unique<SpillFile>(std::move(fd));
}

}  // namespace colvane
