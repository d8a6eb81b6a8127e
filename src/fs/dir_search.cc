#include "fs/dir_search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/ascii.h"
#include "fs/descriptor.h"
#include "fs/errors.h"
#include "fs/paths.h"

namespace colvane {

namespace {

// * and ? matching without letter case, backtracking only to the last *.
bool wildcard_matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || ascii_upper(pattern[p]) == ascii_upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Hidden files (a leading ".") and everything but plain files are left out;
// a link is left out even when it points at a plain file. An entry gone
// since it was listed is simply not there.
Error examine_entry(int dir_fd, const char* name, bool& normal, FileId& id) {
  normal = false;
  if (name[0] == '.') return Error::none;
  struct stat info;
  if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Error::none : last_error();
  }
  normal = S_ISREG(info.st_mode);
  id = FileId{info.st_dev, info.st_ino};
  return Error::none;
}

// The matching normal files of the open directory, unsorted.
Error read_matches(DIR* dir, std::string_view pattern, Matches& matches) {
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) return errno == 0 ? Error::none : last_error();
    if (!mask_matches(pattern, entry->d_name)) continue;
    bool normal = false;
    FileId id;
    if (Error error = examine_entry(dirfd(dir), entry->d_name, normal, id); error != Error::none) {
      return error;
    }
    if (!normal) continue;
    if (Error error = add_found_name(matches.names, matches.found, matches.devices,
                                     entry->d_name, id);
        error != Error::none) {
      return error;
    }
  }
}

// Upper-cased bytes first, then the bytes themselves, so that names
// differing only in case still come in one fixed order.
bool before_in_search(std::string_view a, std::string_view b) {
  std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    auto x = static_cast<unsigned char>(ascii_upper(a[i]));
    auto y = static_cast<unsigned char>(ascii_upper(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

void sort_for_search(Matches& matches) {
  std::sort(matches.found.begin(), matches.found.end(),
            [&](const FoundName& a, const FoundName& b) {
              return before_in_search(found_name(matches.names, a),
                                      found_name(matches.names, b));
            });
}

}  // namespace

Error add_found_name(std::string& names, std::deque<FoundName>& found, FoundDevices& devices,
                     std::string_view name, FileId id) {
  if (names.size() + name.size() > INT32_MAX) return Error::out_of_memory;
  auto at = static_cast<std::uint32_t>(names.size());
  if (!devices.any) {
    devices.any = true;
    devices.common = id.device;
  }
  bool other = id.device != devices.common;
  if (other) devices.others.emplace_back(at, id.device);
  FoundName entry;
  entry.at = at;
  entry.size = static_cast<std::uint32_t>(name.size()) & INT32_MAX;
  entry.other_device = other ? 1 : 0;
  entry.inode = id.inode;
  found.push_back(entry);
  names.append(name);
  return Error::none;
}

FileId found_id(const FoundDevices& devices, const FoundName& found) {
  if (!found.other_device) return FileId{devices.common, found.inode};
  auto place = std::lower_bound(devices.others.begin(), devices.others.end(),
                                std::pair<std::uint32_t, dev_t>(found.at, 0));
  dev_t device = place != devices.others.end() && place->first == found.at ? place->second : 0;
  return FileId{device, found.inode};
}

bool mask_matches(std::string_view pattern, std::string_view name) {
  if (wildcard_matches(pattern, name)) return true;
  // An extension of "*" also stands for no extension: "*.*" selects every
  // name and "FOO.*" selects FOO.
  if (pattern.ends_with(".*") && name.find('.') == std::string_view::npos) {
    return wildcard_matches(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

bool mask_directory(const std::string& mask, std::string& directory) {
  directory.clear();
  std::string name = clean_name(mask);
  if (name.empty()) return false;
  std::string directory_part, pattern;
  split_path(name, directory_part, pattern);
  if (directory_part.empty()) return true;
  if (resolve_existing(directory_part, directory) == Error::none) return true;
  directory.clear();
  return false;
}

Error find_matches(const std::string& mask, Matches& found) {
  found = Matches{};
  std::string name = clean_name(mask);
  if (name.empty()) return Error::none;
  std::string directory_part, pattern;
  split_path(name, directory_part, pattern);
  if (!directory_part.empty() && resolve_existing(directory_part, found.directory) != Error::none) {
    found.directory.clear();
    return Error::none;
  }
  Error error = Error::none;
  if (DirStream dir = open_dir(found.directory)) {
    error = read_matches(dir.get(), pattern, found);
  } else {
    error = last_error();
  }
  // A directory that cannot be read to its end gives no list at all: a run
  // over part of the matches would look like a run over all of them. One
  // that is not there, or has gone meanwhile, simply selects nothing.
  if (error != Error::none) {
    bool missing = error == Error::file_not_found || error == Error::path_not_found;
    std::string directory = std::move(found.directory);
    found = Matches{};
    found.directory = std::move(directory);
    return missing ? Error::none : error;
  }
  sort_for_search(found);
  return Error::none;
}

}  // namespace colvane
