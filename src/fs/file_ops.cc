#include "fs/file_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/ascii.h"
#include "fs/dir_search.h"
#include "fs/errors.h"

namespace colvane {

namespace {

constexpr std::size_t kCopyBlock = 1024 * 1024;

Error last_error() { return error_from_errno(errno); }

std::string without_trailing_blanks(const std::string& name) {
  std::size_t end = name.find_last_not_of(' ');
  return name.substr(0, end == std::string::npos ? 0 : end + 1);
}

bool has_wildcard(const std::string& name) { return name.find_first_of("*?") != std::string::npos; }

// The characters a name may not hold after its drive letter and colon.
bool bad_file_name(const std::string& name) {
  if (name.size() > 128) return true;
  std::size_t from = 0;
  if (name.size() >= 2 && ascii_upper(name[0]) >= 'A' && ascii_upper(name[0]) <= 'Z' &&
      name[1] == ':') {
    from = 2;
  }
  for (std::size_t i = from; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 32 || std::strchr("\"+,:;<=>[]|", c) != nullptr) return true;
  }
  return false;
}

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
Error delete_refusal(int error_number) {
  bool denied = error_number == EACCES || error_number == EPERM || error_number == EROFS;
  return denied ? Error::access_error : Error::file_not_found;
}

// The normal files that a deletion name selects. A name without wildcards
// selects at most the one file it resolves to, even where other names differ
// from it only in letter case.
Error files_to_delete(const std::string& name, std::vector<std::string>& paths) {
  if (has_wildcard(name)) {
    std::string directory;
    std::vector<std::string> names;
    if (list_matches(name, directory, names) != 0) return Error::file_not_found;
    for (const std::string& found : names) paths.push_back(join_path(directory, found));
    return Error::none;
  }
  std::string resolved, directory, last;
  if (resolve_existing(name, resolved) != Error::none) return Error::file_not_found;
  split_path(resolved, directory, last);
  struct stat info;
  if (last.empty() || last[0] == '.' || lstat(resolved.c_str(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return Error::file_not_found;
  }
  paths.push_back(resolved);
  return Error::none;
}

Error delete_one(const std::string& path, const FileId* open_file) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return Error::file_not_found;
  if (is_open_file(info, open_file)) return Error::file_already_open;
  if (read_only(path, info)) return Error::access_error;
  if (unlink(path.c_str()) != 0) return delete_refusal(errno);
  return Error::none;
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

// Makes a rename in the directory of `path` durable.
Error sync_directory_of(const std::string& path) {
  int fd = open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  Error error = Error::none;
  if (fsync(fd) != 0 && errno != EINVAL) error = last_error();
  close(fd);
  return error;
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
  int fd = open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return last_error();
  Error error = take_attributes(fd, target);
  if (error == Error::none && fsync(fd) != 0) error = last_error();
  close(fd);
  return error;
}

Error write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t done = write(fd, data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (done == 0) return Error::disk_full;
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return Error::none;
}

// Reads until `size` bytes or the end of the file; `got` is how many came.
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

Error copy_into(const std::string& from, int out) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) return last_error();
  std::vector<char> block(kCopyBlock);
  Error error = Error::none;
  for (;;) {
    std::size_t got = 0;
    error = read_full(in, block.data(), block.size(), got);
    if (error != Error::none || got == 0) break;
    error = write_all(out, block.data(), got);
    if (error != Error::none) break;
  }
  close(in);
  return error;
}

// A new hidden file beside `target`, named after this process so that runs
// never share one.
int create_beside(const std::string& target, std::string& name) {
  std::string stem = join_path(directory_of(target), ".A!TEMP!!." + std::to_string(getpid()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The temporary file lies on another file system than the target: copy it
// beside the target and rename that copy over it. On failure the copy is
// removed and the temporary file kept.
Error replace_by_copy(const std::string& temp, const std::string& target, const struct stat& info) {
  std::string beside;
  int out = create_beside(target, beside);
  if (out < 0) return last_error();
  Error error = copy_into(temp, out);
  if (error == Error::none) error = take_attributes(out, info);
  if (error == Error::none && fsync(out) != 0) error = last_error();
  if (close(out) != 0 && errno != EINTR && error == Error::none) error = last_error();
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

}  // namespace

int rename_file(const std::string& old_name, const std::string& new_name) {
  std::string from = clean_name(old_name), to = clean_name(new_name);
  if (from.empty() || to.empty()) return 2;
  std::string old_path, new_path;
  if (resolve_existing(from, old_path) != Error::none) return ENOENT;
  // The new name may not exist in any letter case.
  if (resolve_existing(to, new_path) == Error::none) return EEXIST;
  if (resolve_for_create(to, new_path) != Error::none) return ENOENT;
  if (renameat2(AT_FDCWD, old_path.c_str(), AT_FDCWD, new_path.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace rename: the check above must do.
  return rename(old_path.c_str(), new_path.c_str()) == 0 ? 0 : errno;
}

Error delete_files(const std::string& name, const FileId* open_file) {
  std::string trimmed = without_trailing_blanks(name);
  if (bad_file_name(trimmed)) return Error::bad_file_name;
  std::vector<std::string> paths;
  if (Error error = files_to_delete(trimmed, paths); error != Error::none) return error;
  for (const std::string& path : paths) {
    if (Error error = delete_one(path, open_file); error != Error::none) return error;
  }
  return Error::none;
}

Error check_replaceable(const std::string& path, const FileId* open_file) {
  std::string resolved, real;
  if (resolve_existing(path, resolved) != Error::none) return Error::file_not_found;
  struct stat info;
  if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return Error::file_not_found;
  if (is_open_file(info, open_file)) return Error::file_already_open;
  if (read_only(resolved, info)) return Error::access_error;
  // The rename that replaces the file needs to write its directory.
  if (real_path(resolved, real) != Error::none) return Error::file_not_found;
  if (faccessat(AT_FDCWD, directory_of(real).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Error::access_error;
  }
  return Error::none;
}

Error replace_file(const std::string& temp, const std::string& target) {
  std::string temp_path, target_path, real;
  if (resolve_existing(temp, temp_path) != Error::none) return Error::file_not_found;
  if (resolve_existing(target, target_path) != Error::none) return Error::file_not_found;
  // A link stays a link: the file it points to is the one replaced.
  if (Error error = real_path(target_path, real); error != Error::none) return error;
  struct stat info;
  if (stat(real.c_str(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return Error::file_not_found;
  if (Error error = prepare_temp(temp_path, info); error != Error::none) return error;
  if (rename(temp_path.c_str(), real.c_str()) == 0) return sync_directory_of(real);
  if (errno != EXDEV) return last_error();
  return replace_by_copy(temp_path, real, info);
}

Error remove_file(const std::string& path) {
  std::string resolved;
  if (resolve_existing(path, resolved) != Error::none) return Error::file_not_found;
  if (unlink(resolved.c_str()) != 0) return last_error();
  return Error::none;
}

bool same_contents(const std::string& a, const std::string& b, Error& error) {
  error = Error::none;
  std::string path_a, path_b;
  if (resolve_existing(a, path_a) != Error::none || resolve_existing(b, path_b) != Error::none) {
    error = Error::file_not_found;
    return false;
  }
  int fd_a = open(path_a.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_a < 0) {
    error = last_error();
    return false;
  }
  int fd_b = open(path_b.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd_b < 0) {
    error = last_error();
    close(fd_a);
    return false;
  }
  bool same = false;
  struct stat info_a, info_b;
  if (fstat(fd_a, &info_a) != 0 || fstat(fd_b, &info_b) != 0) {
    error = last_error();
  } else if (info_a.st_size == info_b.st_size) {
    // Small files are the common case in place: no larger blocks than needed.
    auto size = static_cast<std::size_t>(info_a.st_size) + 1;
    std::vector<char> block_a(std::min(size, kCopyBlock)), block_b(block_a.size());
    for (;;) {
      std::size_t got_a = 0, got_b = 0;
      error = read_full(fd_a, block_a.data(), block_a.size(), got_a);
      if (error == Error::none) error = read_full(fd_b, block_b.data(), block_b.size(), got_b);
      if (error != Error::none || got_a != got_b) break;
      if (got_a == 0) {
        same = true;
        break;
      }
      if (std::memcmp(block_a.data(), block_b.data(), got_a) != 0) break;
    }
  }
  close(fd_a);
  close(fd_b);
  return same;
}

Error lock_current_directory() {
  static int lock_fd = -1;  // open, and so locked, until the process ends
  if (lock_fd >= 0) return Error::none;
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return last_error();
  while (flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    int error_number = errno;
    close(fd);
    bool unsupported = error_number == ENOLCK || error_number == EOPNOTSUPP ||
                       error_number == EBADF || error_number == EINVAL;
    return unsupported ? Error::none : error_from_errno(error_number);
  }
  lock_fd = fd;
  return Error::none;
}

}  // namespace colvane
