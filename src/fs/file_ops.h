// The file operations around an in-place run: the checks before an input is
// replaced, the removal of a temporary file left over, and the directory
// lock. The replacement itself is temp_file's. Every
// path here is one already resolved; nothing is looked up again.
#pragma once

#include <cstddef>
#include <string>

#include "common/failure.h"
#include "fs/paths.h"

namespace colvane {

// The checks made before the input file at `path` is replaced: "File not
// found" when it is gone, "Path/File access error" when it is read-only (no
// write bit at all, or not writable by this user) or its directory cannot be
// written, "File already open" when it is `open_file`. Sets `real` to the
// file the replacement goes to: the one a symbolic link leads to.
Error check_replaceable(const std::string& path, const FileId* open_file, std::string& real);

// The same checks for the entry `name` of the open directory `dir_fd`,
// which `path` names too: a regular file there is looked at once, through
// the directory; a link there is checked by `path` as above.
Error check_replaceable_at(int dir_fd, const std::string& name, const std::string& path,
                           const FileId* open_file);

// True when a regular file stands at `path` (a link is not followed).
bool is_leftover(const std::string& path);

// Removes a file the run leaves behind at `path`, when it is one: "File not
// found" unless it is a regular file there (not a link) whose name does not
// begin with "."; "File already open" when it is `open_file`; "Path/File
// access error" when it is read-only or its removal is refused.
Error remove_leftover(const std::string& path, const FileId* open_file);

// Sets `same` to whether the files at `a` and `b` hold the same bytes.
Error compare_files(const std::string& a, const std::string& b, bool& same);

// Takes an exclusive advisory lock for `directory` ("" for the current one)
// and holds it until the process ends. While another process holds it,
// waits for it, but gives up after `patience_ms` milliseconds when that is
// not negative, with `taken` false. Taking it again is a no-op. On a file
// system that has no such locks (NFS refuses them on directories) the run
// goes on without one.
Error lock_directory(const std::string& directory, int patience_ms, bool& taken);

// The most descriptors the process may hold open at once (its soft limit);
// a large number where it has none.
std::size_t descriptors_allowed();

// The absolute path of `directory` ("" for the current one), for messages;
// as given when it cannot be had.
std::string absolute_path(const std::string& directory);

}  // namespace colvane
