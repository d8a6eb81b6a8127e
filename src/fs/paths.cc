/*
 * Turns typed names into paths that exist or can be created, and reads the identity and state of
 * files. A name is cleaned, tried whole as typed and in upper case, and only then walked component
 * by component, listing a directory where neither spelling of a component exists. Creation builds
 * on the same lookup and falls back to resolving the directory alone. Ambiguity is passed up as a
 * failure of its own, so that it is not mistaken for a missing file.
 */
#include "fs/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "common/ascii.h"
#include "fs/descriptor.h"
#include "fs/errors.h"

namespace colvane {

namespace {

// An entry of any kind, a dangling link too: it is there, whatever opening
// it later says.
bool entry_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// Follows links, so a link to a directory can stand in the middle of a path.
bool is_directory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// The entry of `directory` that `part` names: spelt as typed, else upper
// case, else the one entry equal to it but for letter case. Several such
// entries make the name ambiguous: "Bad file name", never a guess that
// could pick another file than the user meant.
Error find_component(const std::string& directory, const std::string& part, std::string& found,
                     Error missing) {
  if (entry_exists(join_path(directory, part))) {
    found = part;
    return Error::none;
  }
  std::string upper = ascii_upper(part);
  if (entry_exists(join_path(directory, upper))) {
    found = upper;
    return Error::none;
  }
  DirStream dir = open_dir(directory);
  // A directory that cannot be opened gives the caller's "missing" failure, whatever the cause.
  if (!dir) return missing;
  // For "Foo.bas" with only "foo.BAS" and "FOO.bas" present, the count reaches 2 and the name is
  // refused. `found` then holds the last one seen, so it means something only when Error::none is
  // returned.
  int matches = 0;
  while (const dirent* entry = readdir(dir.get())) {
    std::string_view name = entry->d_name;
    if (name == "." || name == ".." || !equal_ignoring_case(name, part)) continue;
    found = name;
    ++matches;
  }
  if (matches > 1) return Error::bad_file_name;
  return matches == 1 ? Error::none : missing;
}

// Walks `name` one component at a time, each found as find_component says.
Error resolve_components(const std::string& name, std::string& resolved) {
  // `name` must not be empty, since front() needs a character; clean_name and the check after it
  // see to that.
  std::string path = name.front() == '/' ? "/" : "";
  std::size_t pos = 0;
  while (pos < name.size()) {
    std::size_t slash = name.find('/', pos);
    std::size_t stop = slash == std::string::npos ? name.size() : slash;
    std::string part = name.substr(pos, stop - pos);
    pos = stop + 1;
    // A leading or doubled slash gives an empty part, which is skipped.
    if (part.empty()) continue;
    // Slashes at the end do not count: in "sub/" the part "sub" is still the last. In "a/b/c" a
    // missing "a" or "b" is thus "Path not found" and a missing "c" is "File not found".
    bool last = name.find_first_not_of('/', stop) == std::string::npos;
    Error missing = last ? Error::file_not_found : Error::path_not_found;
    std::string found;
    if (Error error = find_component(path, part, found, missing); error != Error::none) {
      return error;
    }
    path = join_path(path, found);
    // A part followed by a slash must be a directory, even the last one, so "FOO.BAS/" is not
    // found when FOO.BAS is a regular file.
    if (slash != std::string::npos && !is_directory(path)) return missing;
  }
  resolved = path;
  return Error::none;
}

}  // namespace

std::string clean_name(const std::string& typed) {
  std::string name = typed.substr(0, typed.find('\0'));
  // Only blanks at the end go: " A B  " becomes " A B", and a name of nothing but blanks becomes
  // empty.
  std::size_t end = name.find_last_not_of(' ');
  name.resize(end == std::string::npos ? 0 : end + 1);
  return name;
}

std::string join_path(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

void split_path(const std::string& name, std::string& directory, std::string& last) {
  std::size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    directory.clear();
    last = name;
    return;
  }
  // "/a" splits into "/" and "a", "x/y" into "x" and "y", and "x/" into "x" and an empty last
  // part.
  directory = name.substr(0, slash == 0 ? 1 : slash);
  last = name.substr(slash + 1);
}

Error resolve_existing(const std::string& typed, std::string& resolved) {
  std::string name = clean_name(typed);
  if (name.empty()) return Error::file_not_found;
  if (entry_exists(name)) {
    resolved = name;
    return Error::none;
  }
  // The whole name is raised, directories included: "sub/in.bas" finds "SUB/IN.BAS" here, while a
  // directory spelt "Sub" with a file "IN.BAS" needs the walk below.
  std::string upper = ascii_upper(name);
  if (entry_exists(upper)) {
    resolved = upper;
    return Error::none;
  }
  return resolve_components(name, resolved);
}

Error resolve_for_create(const std::string& typed, std::string& resolved) {
  std::string name = clean_name(typed);
  if (name.empty()) return Error::bad_file_name;
  Error found = resolve_existing(name, resolved);
  // An ambiguous name stops here; going on would create yet another entry that differs only in
  // letter case.
  if (found == Error::none || found == Error::bad_file_name) return found;
  std::string directory, last;
  split_path(name, directory, last);
  std::string where;
  if (!directory.empty()) {
    Error error = resolve_existing(directory, where);
    if (error == Error::bad_file_name) return error;
    if (error != Error::none || !is_directory(where)) return Error::path_not_found;
  }
  // The new name keeps its typed spelling and only the directory is corrected: "sub/New.bas"
  // beside an existing "Sub" gives "Sub/New.bas".
  resolved = join_path(where, last);
  return Error::none;
}

Error find_file(const std::string& typed, std::string& path) {
  if (Error error = resolve_existing(typed, path); error != Error::none) return error;
  struct stat info;
  // resolve_existing accepts a dangling link because it does not follow it; this is where such a
  // link becomes "File not found".
  if (stat(path.c_str(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode)) return Error::file_not_found;
  // Non-blocking, so that a FIFO swapped in after the stat cannot hang us.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // The descriptor closes again on return: the open only shows that reading is permitted, and the
  // caller has to open the file itself.
  if (!fd.is_open()) return last_error();
  return Error::none;
}

FileState file_state(const struct stat& info) {
  auto nanoseconds = [](const timespec& time) {
    // Joins both fields into one number that compares directly: 3 s and 5 ns give 3000000005.
    return static_cast<long long>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
  };
  return FileState{FileId{info.st_dev, info.st_ino}, static_cast<long long>(info.st_size),
                   nanoseconds(info.st_mtim), nanoseconds(info.st_ctim), info.st_mode,
                   info.st_uid, info.st_gid};
}

Error look_at_own_file(const std::string& path, OwnFileLook& look) {
  look = OwnFileLook{};
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return errno == ENOENT ? Error::none : last_error();
  // The link count is asked of regular files only, because a directory commonly has more than one
  // link without having a second name. A directory therefore counts as existing, not foreign.
  look.foreign = S_ISREG(info.st_mode) ? info.st_nlink > 1 : !S_ISDIR(info.st_mode);
  look.exists = !look.foreign;
  look.id = FileId{info.st_dev, info.st_ino};
  return Error::none;
}

Error identify_file(const std::string& path, FileId& id, bool& exists) {
  struct stat info;
  exists = stat(path.c_str(), &info) == 0;
  if (exists) {
    id = FileId{info.st_dev, info.st_ino};
    return Error::none;
  }
  // On a failure `exists` is false as well, so callers must check the error before they take the
  // file as absent. `id` is left unchanged in both cases.
  return errno == ENOENT ? Error::none : error_from_errno(errno);
}

}  // namespace colvane
