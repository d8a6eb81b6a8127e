// The temporary file that takes an input's place: the run's own file beside
// its target, made afresh and exclusively, never through a link, readable by
// its owner alone (0600), and held by its descriptor from its creation to
// the rename, so that writing, syncing, comparing, owner and mode all reach
// this one file whatever happens to its name meanwhile.
//
// Two kinds: a fixed name (A!TEMP!!.TMP in place, under the directory's
// lock), and a hidden unique one, ".A!TEMP!!.<pid>.<n>", for every other
// replacement; hidden ones of this user left by a process that is gone are
// removed when the next one is made in their directory.
//
// Use: create_*_temp, write through the OutputFile, then either
// discard_temp (the text is the target's already) or adopt_target followed
// by commit_temp; after a failure in between, make_private. Nothing here
// closes the target's descriptor.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "common/failure.h"
#include "fs/descriptor.h"
#include "fs/paths.h"
#include "fs/text_file.h"

namespace colvane {

struct TempFile {
  UniqueFd own_directory;  // the directory, when the file opened it itself
  int directory = -1;      // where it lies, and where its target lies
  std::string name;        // its name there
  FileId id;
};

// Makes the temporary file `name` in `directory` ("" for the current one)
// and opens `out` on it. Whatever stands at that name is not this run's: it
// is removed, never opened; a directory there, or a name that cannot be
// removed, is "File already open", with nothing touched.
Error create_named_temp(const std::string& directory, const std::string& name, TempFile& temp,
                        OutputFile& out);

// The same in the open directory `directory_fd`, which the caller keeps
// open for as long as the temporary file lives: a run over many files of
// one directory opens it once. `out` writes through a buffer of
// `buffer_bytes`.
Error create_named_temp_at(int directory_fd, const std::string& name, TempFile& temp,
                           OutputFile& out, std::size_t buffer_bytes = kWriteBlock);

// Removes the hidden temporary files that this user's processes left in
// `directory_fd` when they ended (killed, say); once per directory and run.
void sweep_hidden_temps(int directory_fd);

// Makes a hidden temporary file of a name no other file has in `directory`
// and opens `out` on it.
Error create_hidden_temp(const std::string& directory, TempFile& temp, OutputFile& out);

// True for a name of the hidden kind (".A!TEMP!!." and digits).
bool is_hidden_temp_name(const std::string& name);

// Sets `same` to whether the temporary file (flushed) holds the bytes of the
// open file `target_fd`, which was `target` when it was opened: of another
// size then, it is not the same (and a file changed since is refused at the
// rename anyway).
Error temp_equals(const OutputFile& out, int target_fd, const FileState& target, bool& same);

// Gives the temporary file the owner (where this user may), the permission
// bits and the extended attributes (where the file system takes them) of
// the open file `target_fd`, then makes its data durable.
Error adopt_target(OutputFile& out, int target_fd);

// Renames the temporary file over `target` in its directory and makes that
// durable, after checking that the temporary name still denotes the file
// `out` holds and that `target` still denotes the file `expected` describes,
// unchanged in size and times; "File already open" when either does not,
// with nothing touched. Closes `out` once the rename is done.
Error commit_temp(TempFile& temp, OutputFile& out, const std::string& target,
                  const FileState& expected);

// adopt_target without the sync, for a batch that syncs its files together:
// start_writeback on each, then sync_outputs, so that the system writes
// them out side by side. The owner and permission bits are those of
// `target`, as the open file `target_fd` was when it was opened: a change
// since changes its times, and the rename refuses it.
Error adopt_target_unsynced(OutputFile& out, int target_fd, const FileState& target);
void start_writeback(const OutputFile& out);

// Makes the data of each of `outs` durable (sync_output), several at a
// time: a file system serves syncs that wait side by side with far fewer
// flushes of its disk. Returns the first failure in the order of `outs`,
// with `first_failed` its index; `first_failed` is outs.size() when all are
// durable.
Error sync_outputs(const std::vector<OutputFile*>& outs, std::size_t& first_failed);

// commit_temp in two steps, for a batch of replacements in one directory
// that share one directory sync: the checks and the rename (`out` stays
// open), then sync_temp_directory once for the batch.
Error rename_temp(TempFile& temp, OutputFile& out, const std::string& target,
                  const FileState& expected);
Error sync_temp_directory(const TempFile& temp);

// Gives the temporary file a hidden name of its own in its directory, after
// checking that its name still denotes the file `out` holds ("File already
// open" when not, with nothing touched): a fixed name is free for the next.
// The directory is swept first (sweep_hidden_temps) unless `swept`.
Error hide_temp(TempFile& temp, OutputFile& out, bool swept = false);

// Gives the temporary file the name `name` in its directory, over a regular
// file that stands there (never a directory or a link's target): where a
// run that stops leaves the text it was writing.
Error rename_temp_to(TempFile& temp, OutputFile& out, const std::string& name);

// Removes the temporary file, when its name still denotes it, and closes it.
Error discard_temp(TempFile& temp, OutputFile& out);

// Makes the temporary file this user's and 0600 again, after adopt_target,
// for a temporary file that stays behind.
void make_private(OutputFile& out);

}  // namespace colvane
