// The list of a run's input files: the names the mask finds (in-place mode)
// or the one input file (copy mode), in the order they are processed.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"
#include "fs/paths.h"
#include "run/arguments.h"

namespace colvane {

enum class RunMode { in_place, copy };

struct FileEntry {
  std::string shown;  // as the console shows it: a found name fills 12 columns
  std::string name;   // in place the bare name found, in copy mode as typed
  FileId found;       // in place: the file the search found at that name
};

struct FileList {
  std::vector<FileEntry> entries;
  std::string directory;  // in place: where the mask looked, as resolved ("" current)
  bool wildcard = false;  // in place: the mask holds * or ?
};

// Fills `list`. In-place mode: every normal file that `word` selects as a
// mask, in the directory the mask names, shown with that directory part as
// typed; never the temporary file's name, in any letter case. A mask that
// matches nothing, or whose directory does not exist, gives an empty list,
// while a directory that cannot be read stops the run. Copy mode: the word
// itself, never expanded.
Status build_file_list(RunMode mode, const CommandWord& word, FileList& list);

}  // namespace colvane
