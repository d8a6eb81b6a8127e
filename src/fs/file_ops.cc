#include "fs/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fs/descriptor.h"
#include "fs/errors.h"

namespace colvane {

namespace {

constexpr std::size_t kCopyBlock = 1024 * 1024;

// Read-only: no write bit at all, which stops root too, or not writable by
// this user.
bool read_only(const std::string& path, const struct stat& info) {
  if ((info.st_mode & 0222) == 0) return true;
  return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0;
}

bool is_open_file(const struct stat& info, const FileId* open_file) {
  return open_file != nullptr && FileId{info.st_dev, info.st_ino} == *open_file;
}

// Refusals of access become "Path/File access error"; any other is taken as
// the file not being there.
Error removal_refusal(int error_number) {
  bool denied = error_number == EACCES || error_number == EPERM || error_number == EROFS;
  return denied ? Error::access_error : Error::file_not_found;
}

Error real_path(const std::string& path, std::string& real) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (resolved == nullptr) return last_error();
  real = resolved;
  std::free(resolved);
  return Error::none;
}

std::string directory_of(const std::string& path) {
  std::string directory, last;
  split_path(path, directory, last);
  return directory.empty() ? "." : directory;
}

UniqueFd open_for_reading(const std::string& path) {
  return UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
}

// Makes a rename in the directory of `path` durable.
Error sync_directory_of(const std::string& path) {
  UniqueFd fd(open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) return last_error();
  if (fsync(fd.get()) != 0 && errno != EINVAL) return last_error();
  return Error::none;
}

// Gives the open file the owner (where this user may) and the permission
// bits of `target`. The owner comes first: changing it may clear set-id bits.
Error take_attributes(int fd, const struct stat& target) {
  if (fchown(fd, target.st_uid, target.st_gid) != 0) {
    if (errno != EPERM) return last_error();
    if (fchown(fd, static_cast<uid_t>(-1), target.st_gid) != 0 && errno != EPERM) {
      return last_error();
    }
  }
  if (fchmod(fd, target.st_mode & 07777) != 0) return last_error();
  return Error::none;
}

Error prepare_temp(const std::string& temp, const struct stat& target) {
  UniqueFd fd = open_for_reading(temp);
  if (!fd.is_open()) return last_error();
  if (Error error = take_attributes(fd.get(), target); error != Error::none) return error;
  if (fsync(fd.get()) != 0) return last_error();
  return Error::none;
}

Error copy_into(const std::string& from, int out) {
  UniqueFd in = open_for_reading(from);
  if (!in.is_open()) return last_error();
  std::vector<char> block(kCopyBlock);
  for (;;) {
    std::size_t got = 0;
    if (Error error = read_full(in.get(), block.data(), block.size(), got); error != Error::none) {
      return error;
    }
    if (got == 0) return Error::none;
    if (Error error = write_all(out, std::string_view(block.data(), got)); error != Error::none) {
      return error;
    }
  }
}

// A new hidden file beside `target`, named after this process so that runs
// never share one.
UniqueFd create_beside(const std::string& target, std::string& name) {
  std::string stem = join_path(directory_of(target), ".A!TEMP!!." + std::to_string(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    UniqueFd fd(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.is_open() || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

// Writes the text of `temp` into the open file `out` beside the target and
// makes it the target's in owner, mode and durability.
Error fill_copy(const std::string& temp, UniqueFd& out, const struct stat& info) {
  Error error = copy_into(temp, out.get());
  if (error == Error::none) error = take_attributes(out.get(), info);
  if (error == Error::none && fsync(out.get()) != 0) error = last_error();
  Error closed = out.close();
  return error != Error::none ? error : closed;
}

// The temporary file lies on another file system than the target: copy it
// beside the target and rename that copy over it. On failure the copy is
// removed and the temporary file kept.
Error replace_by_copy(const std::string& temp, const std::string& target, const struct stat& info) {
  std::string beside;
  UniqueFd out = create_beside(target, beside);
  if (!out.is_open()) return last_error();
  Error error = fill_copy(temp, out, info);
  if (error == Error::none && rename(beside.c_str(), target.c_str()) != 0) error = last_error();
  if (error != Error::none) {
    unlink(beside.c_str());
    return error;
  }
  if (Error synced = sync_directory_of(target); synced != Error::none) return synced;
  // The text is in place. A temporary file that will not go is found and
  // removed at the end of the run.
  unlink(temp.c_str());
  return Error::none;
}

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
  taken = true;
  std::int64_t give_up = monotonic_ms() + patience_ms;
  long pause_ms = 1;
  for (;;) {
    int how = patience_ms < 0 ? LOCK_EX : LOCK_EX | LOCK_NB;
    if (flock(fd, how) == 0) return Error::none;
    int error_number = errno;
    if (error_number == EINTR) continue;
    if (error_number != EWOULDBLOCK) {
      bool unsupported = error_number == ENOLCK || error_number == EOPNOTSUPP ||
                         error_number == EBADF || error_number == EINVAL;
      return unsupported ? Error::none : error_from_errno(error_number);
    }
    std::int64_t left = give_up - monotonic_ms();
    if (left <= 0) {
      taken = false;
      return Error::none;
    }
    timespec pause{0, std::min<long>(pause_ms, static_cast<long>(left)) * 1'000'000};
    nanosleep(&pause, nullptr);
    pause_ms = std::min<long>(pause_ms * 2, 64);
  }
}

}  // namespace

Error check_replaceable(const std::string& path, const FileId* open_file, std::string& real) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Error::file_not_found;
  if (is_open_file(info, open_file)) return Error::file_already_open;
  if (read_only(path, info)) return Error::access_error;
  // The rename that replaces the file needs to write its directory.
  if (real_path(path, real) != Error::none) return Error::file_not_found;
  if (faccessat(AT_FDCWD, directory_of(real).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Error::access_error;
  }
  return Error::none;
}

Error replace_file(const std::string& temp, const std::string& real) {
  struct stat info;
  if (stat(real.c_str(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return Error::file_not_found;
  if (Error error = prepare_temp(temp, info); error != Error::none) return error;
  if (rename(temp.c_str(), real.c_str()) == 0) return sync_directory_of(real);
  if (errno != EXDEV) return last_error();
  return replace_by_copy(temp, real, info);
}

Error remove_file(const std::string& path) {
  if (unlink(path.c_str()) != 0) return last_error();
  return Error::none;
}

Error remove_leftover(const std::string& path, const FileId* open_file) {
  std::string directory, last;
  split_path(path, directory, last);
  struct stat info;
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
    if (got_a != got_b) return Error::none;
    if (got_a == 0) break;
    if (std::memcmp(block_a.data(), block_b.data(), got_a) != 0) return Error::none;
  }
  same = true;
  return Error::none;
}

Error lock_current_directory(int patience_ms, bool& taken) {
  // Open, and so locked, until the process ends: never closed.
  static int lock_fd = -1;
  taken = true;
  if (lock_fd >= 0) return Error::none;
  UniqueFd fd(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.is_open()) return last_error();
  if (Error error = wait_for_lock(fd.get(), patience_ms, taken); error != Error::none || !taken) {
    return error;
  }
  lock_fd = fd.release();
  return Error::none;
}

std::string current_directory_path() {
  char* path = getcwd(nullptr, 0);
  if (path == nullptr) return ".";
  std::string result = path;
  std::free(path);
  return result;
}

}  // namespace colvane
