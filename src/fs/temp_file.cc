#include "fs/temp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fs/errors.h"

namespace colvane {

namespace {

constexpr const char* kHiddenPrefix = ".A!TEMP!!.";
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
constexpr std::size_t kCompareBlock = 256 * 1024;

bool all_digits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The process that made a hidden temporary file, from its name.
pid_t maker_of(const std::string& name) {
  std::string rest = name.substr(std::strlen(kHiddenPrefix));
  return static_cast<pid_t>(std::stol(rest.substr(0, rest.find('.'))));
}

// Removes the hidden temporary files in `dir_fd` that this user's processes
// left when they ended (killed, say): a regular file of one name, this
// user's, whose maker is gone. A name that cannot be examined is left.
void remove_stale_temps(int dir_fd) {
  int listing = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return;
  DirStream dir(fdopendir(listing));
  if (!dir) {
    close(listing);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* entry = readdir(dir.get())) {
    std::string name = entry->d_name;
    if (!is_hidden_temp_name(name)) continue;
    pid_t maker = maker_of(name);
    struct stat info;
    if (maker == getpid() || fstatat(dir_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != geteuid()) continue;
    if (kill(maker, 0) == 0 || errno != ESRCH) continue;
    stale.push_back(name);
  }
  for (const std::string& name : stale) unlinkat(dir_fd, name.c_str(), 0);
}

// Once per directory and run is enough: later ones are this run's own.
void remove_stale_temps_once(int dir_fd) {
  static std::set<std::pair<dev_t, ino_t>> swept;
  struct stat info;
  if (fstat(dir_fd, &info) != 0 || !swept.insert({info.st_dev, info.st_ino}).second) return;
  remove_stale_temps(dir_fd);
}

// `directory` is the file's own directory descriptor when it opened one,
// else not open, and `directory_fd` the one it lies in either way.
Error open_on(UniqueFd directory, int directory_fd, const std::string& name, int fd,
              TempFile& temp, OutputFile& out, std::size_t buffer_bytes = kWriteBlock) {
  temp.own_directory = std::move(directory);
  temp.directory = directory_fd;
  temp.name = name;
  out.id = FileId{};
  attach_output(UniqueFd(fd), out, buffer_bytes);
  // Its identity is what every later check of its name compares with.
  if (out.id == FileId{}) return last_error();
  temp.id = out.id;
  return Error::none;
}

// True when the temporary file's name denotes, without following a link,
// the file it was made as: an open file keeps its device and inode.
bool name_denotes(const TempFile& temp) {
  struct stat named;
  return fstatat(temp.directory, temp.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         FileId{named.st_dev, named.st_ino} == temp.id;
}

// Refusals that mean the file system or this user takes no such attribute.
bool attribute_refused(int error_number) {
  return error_number == ENOTSUP || error_number == EOPNOTSUPP || error_number == EPERM ||
         error_number == EACCES || error_number == EINVAL || error_number == ERANGE ||
         error_number == ENODATA;
}

// Copies the extended attributes (ACLs among them) of `from` to `to`.
Error copy_attributes(int from, int to) {
  ssize_t size = flistxattr(from, nullptr, 0);
  if (size <= 0) return size < 0 && !attribute_refused(errno) ? last_error() : Error::none;
  std::vector<char> names(static_cast<std::size_t>(size));
  size = flistxattr(from, names.data(), names.size());
  if (size < 0) return attribute_refused(errno) ? Error::none : last_error();
  std::vector<char> value;
  for (const char* name = names.data(); name < names.data() + size; name += std::strlen(name) + 1) {
    ssize_t length = fgetxattr(from, name, nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<std::size_t>(length));
    length = fgetxattr(from, name, value.data(), value.size());
    if (length < 0) continue;
    if (fsetxattr(to, name, value.data(), static_cast<std::size_t>(length), 0) != 0 &&
        !attribute_refused(errno)) {
      return last_error();
    }
  }
  return Error::none;
}

// Renames `from` to `to` in `dir` unless `to` is taken (EEXIST). Where the
// file system has no such rename (NFS), a second name made exclusively and
// the first one's removal do the same.
int rename_unless_taken(int dir, const std::string& from, const std::string& to) {
  if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (linkat(dir, from.c_str(), dir, to.c_str(), 0) != 0) return -1;
  return unlinkat(dir, from.c_str(), 0);
}

Error read_at(int fd, char* data, std::size_t size, off_t at, std::size_t& got) {
  got = 0;
  while (got < size) {
    ssize_t done = pread(fd, data + got, size - got, at + static_cast<off_t>(got));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) return last_error();
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  return Error::none;
}

Error sync_directory(int dir_fd) {
  if (fsync(dir_fd) != 0 && errno != EINVAL) return last_error();
  return Error::none;
}

}  // namespace

bool is_hidden_temp_name(const std::string& name) {
  if (name.rfind(kHiddenPrefix, 0) != 0) return false;
  std::string rest = name.substr(std::strlen(kHiddenPrefix));
  std::size_t dot = rest.find('.');
  if (dot == std::string::npos) return all_digits(rest) && rest.size() < 10;
  return all_digits(rest.substr(0, dot)) && dot < 10 && all_digits(rest.substr(dot + 1));
}

namespace {

// Makes `name` afresh in `dir`: the exclusive open comes first, and only a
// name that stands taken is looked at and removed (never opened) before the
// next attempt. Sets `fd` to the new file.
Error make_named(int dir, const std::string& name, int& fd) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    fd = openat(dir, name.c_str(), kCreateFlags, 0600);
    if (fd >= 0) return Error::none;
    if (errno != EEXIST) return last_error();
    struct stat info;
    if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(info.st_mode)) return Error::file_already_open;
      if (unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) return Error::file_already_open;
    } else if (errno != ENOENT) {
      return last_error();
    }
  }
  // Someone makes the name anew as fast as it goes.
  return Error::file_already_open;
}

}  // namespace

Error create_named_temp(const std::string& directory, const std::string& name, TempFile& temp,
                        OutputFile& out) {
  UniqueFd dir = open_directory(directory);
  if (!dir.is_open()) return last_error();
  int fd = -1;
  if (Error error = make_named(dir.get(), name, fd); error != Error::none) return error;
  int at = dir.get();
  return open_on(std::move(dir), at, name, fd, temp, out);
}

Error create_named_temp_at(int directory_fd, const std::string& name, TempFile& temp,
                           OutputFile& out, std::size_t buffer_bytes) {
  int fd = -1;
  if (Error error = make_named(directory_fd, name, fd); error != Error::none) return error;
  return open_on(UniqueFd(), directory_fd, name, fd, temp, out, buffer_bytes);
}

void sweep_hidden_temps(int directory_fd) { remove_stale_temps_once(directory_fd); }

// The next hidden name of this process (which never forks).
std::string next_hidden_name() {
  static const std::string prefix = kHiddenPrefix + std::to_string(getpid()) + ".";
  static unsigned long made = 0;
  return prefix + std::to_string(made++);
}

Error create_hidden_temp(const std::string& directory, TempFile& temp, OutputFile& out) {
  UniqueFd dir = open_directory(directory);
  if (!dir.is_open()) return last_error();
  remove_stale_temps_once(dir.get());
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = next_hidden_name();
    int fd = openat(dir.get(), name.c_str(), kCreateFlags, 0600);
    if (fd >= 0) {
      int at = dir.get();
      return open_on(std::move(dir), at, name, fd, temp, out);
    }
    if (errno != EEXIST) return last_error();
  }
  return Error::file_already_open;
}

Error temp_equals(const OutputFile& out, int target_fd, const FileState& target, bool& same) {
  same = false;
  struct stat a;
  if (fstat(out.fd.get(), &a) != 0) return last_error();
  if (a.st_size != target.size) return Error::none;
  // Small files are the common case in place: no larger blocks than needed.
  std::size_t block = std::min(static_cast<std::size_t>(a.st_size) + 1, kCompareBlock);
  std::vector<char> mine(block), theirs(block);
  for (off_t at = 0;; at += static_cast<off_t>(block)) {
    std::size_t got_a = 0, got_b = 0;
    if (Error error = read_at(out.fd.get(), mine.data(), block, at, got_a); error != Error::none) {
      return error;
    }
    if (Error error = read_at(target_fd, theirs.data(), block, at, got_b); error != Error::none) {
      return error;
    }
    if (got_a != got_b || std::memcmp(mine.data(), theirs.data(), got_a) != 0) return Error::none;
    if (got_a < block) break;
  }
  same = true;
  return Error::none;
}

Error adopt_target(OutputFile& out, int target_fd) {
  struct stat target;
  if (fstat(target_fd, &target) != 0) return last_error();
  Error error = adopt_target_unsynced(out, target_fd, file_state(target));
  if (error != Error::none) return error;
  return sync_output(out);
}

Error adopt_target_unsynced(OutputFile& out, int target_fd, const FileState& target) {
  if (Error error = flush_output(out); error != Error::none) return error;
  int fd = out.fd.get();
  // The owner first: changing it may clear set-id bits, which the mode gives back.
  if (fchown(fd, target.owner, target.group) != 0) {
    if (errno != EPERM) return last_error();
    if (fchown(fd, static_cast<uid_t>(-1), target.group) != 0 && errno != EPERM) {
      return last_error();
    }
  }
  if (fchmod(fd, target.mode & 07777) != 0) return last_error();
  return copy_attributes(target_fd, fd);
}

namespace {

// Syncs waiting side by side: enough for the disk's flushes to be shared
// among many, few enough to cost little to start for each batch; and a
// thread only for every few files, so that a batch of a handful syncs them
// one after the other, in order, on the calling thread alone.
constexpr std::size_t kSyncThreads = 16;
constexpr std::size_t kFilesPerSyncThread = 4;

// Syncs the files of `outs` that `next` hands out, one at a time, until
// none is left.
void sync_some(const std::vector<OutputFile*>& outs, std::vector<Error>& errors,
               std::atomic<std::size_t>& next) {
  for (;;) {
    std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= outs.size()) return;
    errors[i] = sync_output(*outs[i]);
  }
}

}  // namespace

Error sync_outputs(const std::vector<OutputFile*>& outs, std::size_t& first_failed) {
  std::vector<Error> errors(outs.size(), Error::none);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> helpers;
  std::size_t wanted = std::min(kSyncThreads, outs.size() / kFilesPerSyncThread);
  try {
    while (helpers.size() + 1 < wanted) {
      helpers.emplace_back([&] { sync_some(outs, errors, next); });
    }
  } catch (const std::system_error&) {
    // No thread to be had: the ones started and this one do all the syncs.
  }
  sync_some(outs, errors, next);
  for (std::thread& helper : helpers) helper.join();
  first_failed = 0;
  while (first_failed < outs.size() && errors[first_failed] == Error::none) ++first_failed;
  return first_failed < outs.size() ? errors[first_failed] : Error::none;
}

void start_writeback(const OutputFile& out) {
  // Only a hint: the sync that follows makes the data durable either way.
  sync_file_range(out.fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

Error rename_temp(TempFile& temp, OutputFile& out, const std::string& target,
                  const FileState& expected) {
  if (Error error = flush_output(out); error != Error::none) return error;
  int dir = temp.directory;
  if (!name_denotes(temp)) return Error::file_already_open;
  struct stat now;
  if (fstatat(dir, target.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Error::file_already_open : last_error();
  }
  if (!S_ISREG(now.st_mode) || !(file_state(now) == expected)) return Error::file_already_open;
  if (renameat(dir, temp.name.c_str(), dir, target.c_str()) != 0) return last_error();
  return Error::none;
}

Error sync_temp_directory(const TempFile& temp) { return sync_directory(temp.directory); }

Error rename_temp_to(TempFile& temp, OutputFile&, const std::string& name) {
  int dir = temp.directory;
  if (!name_denotes(temp)) return Error::file_already_open;
  struct stat info;
  if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
    return Error::file_already_open;
  }
  if (renameat(dir, temp.name.c_str(), dir, name.c_str()) != 0) return last_error();
  temp.name = name;
  return Error::none;
}

Error hide_temp(TempFile& temp, OutputFile&, bool swept) {
  int dir = temp.directory;
  if (!name_denotes(temp)) return Error::file_already_open;
  if (!swept) remove_stale_temps_once(dir);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string name = next_hidden_name();
    if (rename_unless_taken(dir, temp.name, name) == 0) {
      temp.name = name;
      return Error::none;
    }
    if (errno != EEXIST) return last_error();
  }
  return Error::file_already_open;
}

Error commit_temp(TempFile& temp, OutputFile& out, const std::string& target,
                  const FileState& expected) {
  if (Error error = rename_temp(temp, out, target, expected); error != Error::none) return error;
  if (Error error = sync_directory(temp.directory); error != Error::none) return error;
  return out.fd.close();
}

Error discard_temp(TempFile& temp, OutputFile& out) {
  if (name_denotes(temp) && unlinkat(temp.directory, temp.name.c_str(), 0) != 0) {
    return last_error();
  }
  out.used = 0;
  return out.fd.close();
}

void make_private(OutputFile& out) {
  if (!out.fd.is_open()) return;
  if (fchown(out.fd.get(), geteuid(), getegid()) != 0) {
    // Not this user's to give back: the mode below still keeps others out.
  }
  fchmod(out.fd.get(), 0600);
}

}  // namespace colvane
