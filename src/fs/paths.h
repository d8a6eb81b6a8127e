// File names as the user types them, resolved on a case-sensitive file
// system: the spelling as typed, then its upper-case form, then a
// case-insensitive match of each path component.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "common/failure.h"

namespace colvane {

// The part of a typed name that names the file: up to its first NUL, without
// the blanks at its end.
std::string clean_name(const std::string& typed);

// `name` inside `directory`; an empty directory is the current one and gives
// `name` alone.
std::string join_path(const std::string& directory, const std::string& name);

// Splits `name` at its last "/": `directory` gets what comes before it (with
// the "/" when it is the root), `last` what comes after. Without a "/",
// `directory` is empty.
void split_path(const std::string& name, std::string& directory, std::string& last);

// Finds the existing entry that `typed` names. Returns Error::none and sets
// `resolved`, or "Path not found" when a directory on the way is missing, or
// "File not found" when only the last component is, or "Bad file name" when
// a component that exists neither as typed nor in upper case matches several
// entries but for letter case. Blanks at the end of
// `typed` are not part of the name; an empty name is not found.
Error resolve_existing(const std::string& typed, std::string& resolved);

// The path to create a file named `typed` at: the existing file when there is
// one (found as above), else the typed last component inside the resolved
// directory. "Path not found" when the directory does not exist, "Bad file
// name" when a name on the way is ambiguous.
Error resolve_for_create(const std::string& typed, std::string& resolved);

// Finds the regular file that `typed` names (following links), as
// resolve_existing does, and sees that it can be opened for reading; sets
// `path` to it. "File not found" for a directory or anything else that is
// not a regular file. Prints nothing.
Error find_file(const std::string& typed, std::string& path);

// Device and inode of a file, to tell whether two names denote one file.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

// What a file was when it was looked at, to tell a later change by another
// writer: which file, its size, and its modification and change times; and
// its owner and permission bits, which a file that takes its place gets.
struct FileState {
  FileId id;
  long long size = 0;
  long long mtime_ns = 0;
  long long ctime_ns = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  bool operator==(const FileState&) const = default;
};

FileState file_state(const struct stat& info);

// What stands at the name of a file the run makes for itself (the error
// file), looked at without following a link: `foreign` for a symbolic link,
// a file of more than one name, a FIFO, a device or a socket, else `exists`
// and its `id` when anything is there.
struct OwnFileLook {
  bool exists = false;
  bool foreign = false;
  FileId id;
};
Error look_at_own_file(const std::string& path, OwnFileLook& look);

// Sets `id` to the file at `path` (following links), to tell it apart from
// the files the run holds: `exists` false when nothing is there, the failure
// when the file system cannot say, so that a failed look is never taken for
// "another file".
Error identify_file(const std::string& path, FileId& id, bool& exists);

}  // namespace colvane
