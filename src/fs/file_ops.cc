/*
 * Checks, removes and compares files by their resolved paths, and locks directories for the life
 * of the process. The checks run from existence over identity with the open file to permissions,
 * and the first that fails decides the result. Identity means device and inode, so another
 * spelling or a link cannot hide the file the caller has open. The directory lock keeps static
 * state, which has no guard of its own against use by several threads.
 */
#include "fs/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "fs/descriptor.h"
#include "fs/errors.h"

namespace colvane {

namespace {

// Read-only: no write bit at all, which stops root too, or not writable by
// this user.
bool read_only(const std::string& path, const struct stat& info) {
  // The mode bits come first because root passes the access test below even on a file of mode
  // 0444. That test uses the effective user, and its failing for whatever reason counts as
  // read-only.
  if ((info.st_mode & 0222) == 0) return true;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool is_open_file(const struct stat& info, const FileId* open_file) {
  return open_file != nullptr && FileId{info.st_dev, info.st_ino} == *open_file;
}

// Refusals of access become "Path/File access error"; any other is taken as
// the file not being there.
Error removal_refusal(int error_number) {
  // EPERM is an access error here, although error_from_errno maps it to "Permission denied".
  bool denied = error_number == EACCES || error_number == EPERM || error_number == EROFS;
  return denied ? Error::access_error : Error::file_not_found;
}

Error real_path(const std::string& path, std::string& real) {
  // Given a null buffer, realpath allocates the result, which has to be freed here. On failure
  // `real` keeps its old value.
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  real = resolved;
  std::free(resolved);
  return Error::none;
}

std::string directory_of(const std::string& path) {
  std::string directory, last;
  split_path(path, directory, last);
  // The system calls reject an empty path, so the current directory is spelt ".".
  return directory.empty() ? "." : directory;
}

constexpr std::size_t kCopyBlock = 1024 * 1024;

UniqueFd open_for_reading(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// The monotonic clock keeps a deadline valid when the system time is set during the wait.
std::int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// Takes the lock on `fd`: at once when it is free; else, with a patience,
// by looks at growing intervals until the patience is spent (`taken` false
// then), or without one by blocking until the holder lets go. A file system
// without such locks counts as taken.
Error wait_for_lock(int fd, int patience_ms, bool& taken) {
  // Only running out of patience clears this, so it stays true on a failure too, and callers must
  // look at the error first.
  taken = true;
  std::int64_t give_up = monotonic_ms() + patience_ms;
  long pause_ms = 1;
  for (;;) {
    int how = patience_ms < 0 ? LOCK_EX : LOCK_EX | LOCK_NB;
    if (flock(fd, how) == 0) return Error::none;
    int error_number = errno;
    // A signal interrupted the call; it is simply tried again, without a pause.
    if (error_number == EINTR) continue;
    if (error_number != EWOULDBLOCK) {
      // EBADF belongs here because NFS turns these locks into record locks, and an exclusive one
      // needs a descriptor open for writing, which a directory cannot have.
      bool unsupported = error_number == ENOLCK || error_number == EOPNOTSUPP ||
                         error_number == EBADF || error_number == EINVAL;
      return unsupported ? Error::none : error_from_errno(error_number);
    }
    std::int64_t left = give_up - monotonic_ms();
    // A patience of 0 ends here after a single try.
    if (left <= 0) {
      taken = false;
      return Error::none;
    }
    // With a patience of 100 the pauses are about 1, 2, 4, 8, 16 and 32 ms, 63 in all, then the 37
    // that are left instead of 64, and one last look follows. The cap of 64 ms also keeps the
    // nanoseconds below a full second, as nanosleep requires.
    timespec pause{0, std::min<long>(pause_ms, static_cast<long>(left)) * 1'000'000};
    nanosleep(&pause, nullptr);
    pause_ms = std::min<long>(pause_ms * 2, 64);
  }
}

}  // namespace

Error check_replaceable(const std::string& path, const FileId* open_file, std::string& real) {
  struct stat info;
  // stat follows links, so a link to a regular file passes and a dangling one is not found.
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Error::file_not_found;
  if (is_open_file(info, open_file)) return Error::file_already_open;
  if (read_only(path, info)) return Error::access_error;
  // The rename that replaces the file needs to write its directory.
  if (real_path(path, real) != Error::none) return Error::file_not_found;
  // The directory is that of the real file, not of the link, because the new file is put there.
  // Changing an entry takes both write and search permission.
  if (faccessat(AT_FDCWD, directory_of(real).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Error::access_error;
  }
  return Error::none;
}

Error check_replaceable_at(int dir_fd, const std::string& name, const std::string& path,
                           const FileId* open_file) {
  struct stat info;
  if (fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return Error::file_not_found;
  // The target may lie in another directory, so `dir_fd` says nothing about its permissions and
  // the check by path takes over.
  if (S_ISLNK(info.st_mode)) {
    std::string real;
    return check_replaceable(path, open_file, real);
  }
  if (!S_ISREG(info.st_mode)) return Error::file_not_found;
  if (is_open_file(info, open_file)) return Error::file_already_open;
  if ((info.st_mode & 0222) == 0 || faccessat(dir_fd, name.c_str(), W_OK, AT_EACCESS) != 0) {
    return Error::access_error;
  }
  // Relative to `dir_fd`, "." is the open directory itself.
  if (faccessat(dir_fd, ".", W_OK | X_OK, AT_EACCESS) != 0) return Error::access_error;
  return Error::none;
}

bool is_leftover(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Error remove_leftover(const std::string& path, const FileId* open_file) {
  std::string directory, last;
  split_path(path, directory, last);
  struct stat info;
  // An empty last component means a path that ends in "/". lstat sees a link as a link, so neither
  // it nor its target is removed.
  if (last.empty() || last[0] == '.' || lstat(path.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return Error::file_not_found;
  }
  if (is_open_file(info, open_file)) return Error::file_already_open;
  if (read_only(path, info)) return Error::access_error;
  if (unlink(path.c_str()) != 0) return removal_refusal(errno);
  return Error::none;
}

Error compare_files(const std::string& a, const std::string& b, bool& same) {
  // Set first, so that each early return, failures included, reports a difference.
  same = false;
  UniqueFd fd_a = open_for_reading(a);
  if (!fd_a.is_open()) return last_error();
  UniqueFd fd_b = open_for_reading(b);
  if (!fd_b.is_open()) return last_error();
  struct stat info_a, info_b;
  if (fstat(fd_a.get(), &info_a) != 0 || fstat(fd_b.get(), &info_b) != 0) return last_error();
  if (info_a.st_size != info_b.st_size) return Error::none;
  // Small files are the common case in place: no larger blocks than needed.
  auto size = static_cast<std::size_t>(info_a.st_size) + 1;
  // The extra byte in `size` keeps the blocks from being empty: an empty file gets 1 byte, one of
  // 10 bytes gets 11, and a large one is capped at 1 MiB.
  std::vector<char> block_a(std::min(size, kCopyBlock)), block_b(block_a.size());
  for (;;) {
    std::size_t got_a = 0, got_b = 0;
    if (Error error = read_full(fd_a.get(), block_a.data(), block_a.size(), got_a);
        error != Error::none) {
      return error;
    }
    if (Error error = read_full(fd_b.get(), block_b.data(), block_b.size(), got_b);
        error != Error::none) {
      return error;
    }
    // The sizes agreed above, so differing counts mean that a file changed while it was read.
    if (got_a != got_b) return Error::none;
    if (got_a == 0) break;
    if (std::memcmp(block_a.data(), block_b.data(), got_a) != 0) return Error::none;
  }
  same = true;
  return Error::none;
}

Error lock_directory(const std::string& directory, int patience_ms, bool& taken) {
  // Open, and so locked, until the process ends: never closed.
  static std::set<std::pair<dev_t, ino_t>> locked;
  // A run asks again for every file of its directory, by the same name.
  static std::string last_locked;
  static bool any_locked = false;
  taken = true;
  // The flag is needed because "" is a valid name here and also the initial value of
  // `last_locked`; without it a first call for the current directory would return unlocked.
  if (any_locked && directory == last_locked) return Error::none;
  UniqueFd fd(open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) return last_error();
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return last_error();
  // The same directory under another name, such as "" and then ".". A flock lock belongs to one
  // opening of the file, so locking this second descriptor would wait for our own first one,
  // without end if the patience is negative.
  if (locked.count({info.st_dev, info.st_ino}) != 0) {
    last_locked = directory;
    any_locked = true;
    return Error::none;
  }
  // When patience runs out the result is Error::none with `taken` false. Nothing is recorded, so a
  // later call tries again.
  if (Error error = wait_for_lock(fd.get(), patience_ms, taken); error != Error::none || !taken) {
    return error;
  }
  locked.insert({info.st_dev, info.st_ino});
  last_locked = directory;
  any_locked = true;
  // Closing the descriptor would drop the lock, so its owner gives it up and it stays open.
  fd.release();
  return Error::none;
}

std::size_t descriptors_allowed() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(limit.rlim_cur);
}

std::string absolute_path(const std::string& directory) {
  std::string real;
  if (real_path(directory.empty() ? "." : directory, real) != Error::none) return directory;
  return real;
}

}  // namespace colvane
