// Renaming and deleting files, and the safe replacement of an input file by
// its reindented text.
#pragma once

#include <string>

#include "common/failure.h"
#include "fs/paths.h"

namespace colvane {

// Renames `old_name` to `new_name`: 0, 2 when either name is empty, else the
// errno of the failure. Never stops the run.
int rename_file(const std::string& old_name, const std::string& new_name);

// Deletes every normal file that `name` (wildcards allowed) matches.
// Fails with "Bad file name" for a name with a forbidden character, "File not
// found" when nothing matches, "File already open" when `open_file` is one of
// them, and "Path/File access error" for a read-only file.
Error delete_files(const std::string& name, const FileId* open_file);

// The checks made before an input file is replaced: "File not found" when it
// is gone, "Path/File access error" when it is read-only (no write bit at all,
// or not writable by this user), "File already open" when it is `open_file`.
Error check_replaceable(const std::string& path, const FileId* open_file);

// Puts the (synced) file `temp` in the place of `target` in one atomic
// rename, after giving it `target`'s permission bits and, where allowed, its
// owner; then syncs the directory. A symbolic link `target` stays a link: the
// file it points to is replaced. When the rename cannot cross file systems,
// the text is copied into a new file beside the target, synced and renamed
// over it. On failure `target` is untouched and `temp` still holds the text.
Error replace_file(const std::string& temp, const std::string& target);

// Removes the file `path` (an unchanged input's temporary file, say), with
// the failure of the file system when it cannot.
Error remove_file(const std::string& path);

// True when the two files hold the same bytes.
bool same_contents(const std::string& a, const std::string& b, Error& error);

// Takes an exclusive advisory lock for the current directory (waiting for
// another run to release it) and holds it until the process ends. Taking it
// again is a no-op. On a file system that has no such locks (NFS refuses them
// on directories) the run goes on without one.
Error lock_current_directory();

}  // namespace colvane
