#include "fs/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "common/ascii.h"
#include "fs/paths.h"

namespace colvane {

namespace {

constexpr int kNoMoreFiles = 18;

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
// a link is left out even when it points at a plain file. 0 and `normal`
// set, or the errno of an entry that cannot be examined.
int examine_entry(int dir_fd, const char* name, bool& normal) {
  normal = false;
  if (name[0] == '.') return 0;
  struct stat info;
  if (fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 0 : errno;  // gone since it was listed: not there
  }
  normal = S_ISREG(info.st_mode);
  return 0;
}

// Descending by upper-cased name, then by the bytes themselves, so that names
// differing only in case still come in one fixed order.
void sort_for_search(std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (std::string& name : names) keyed.emplace_back(ascii_upper(name), std::move(name));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a > b; });
  for (std::size_t i = 0; i < keyed.size(); ++i) names[i] = std::move(keyed[i].second);
}

}  // namespace

bool mask_matches(std::string_view pattern, std::string_view name) {
  if (wildcard_matches(pattern, name)) return true;
  // An extension of "*" also stands for no extension: "*.*" selects every
  // name and "FOO.*" selects FOO.
  if (pattern.ends_with(".*") && name.find('.') == std::string_view::npos) {
    return wildcard_matches(pattern.substr(0, pattern.size() - 2), name);
  }
  return false;
}

int list_matches(const std::string& mask, std::string& directory, std::vector<std::string>& names) {
  names.clear();
  directory.clear();
  std::string name = clean_name(mask);
  if (name.empty()) return -1;
  std::string directory_part, pattern;
  split_path(name, directory_part, pattern);
  if (!directory_part.empty() && resolve_existing(directory_part, directory) != Error::none) {
    return ENOENT;
  }
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return errno != 0 ? errno : ENOENT;
  // A directory that cannot be read to its end gives no list at all: a run
  // over part of the matches would look like a run over all of them.
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    if (!mask_matches(pattern, entry->d_name)) continue;
    bool normal = false;
    if ((error = examine_entry(dirfd(dir), entry->d_name, normal)) != 0) break;
    if (normal) names.emplace_back(entry->d_name);
  }
  closedir(dir);
  if (error != 0) {
    names.clear();
    return error;
  }
  sort_for_search(names);
  return names.empty() ? kNoMoreFiles : 0;
}

int find_first(SearchState& search, const std::string& mask, int attribute) {
  (void)attribute;  // only normal files are ever asked for
  search = SearchState{};
  std::string directory;
  if (int status = list_matches(mask, directory, search.matches); status != 0) return status;
  search.found = search.matches.front();
  search.next = 1;
  return 0;
}

int find_next(SearchState& search) {
  if (search.next >= search.matches.size()) return kNoMoreFiles;
  search.found = search.matches[search.next++];
  return 0;
}

int found_name(const SearchState& search, std::string& field) {
  if (field.size() < 12) return -1;
  if (field.size() < search.found.size()) field.resize(search.found.size());
  field.replace(0, search.found.size(), search.found);
  return static_cast<int>(search.found.size());
}

}  // namespace colvane
