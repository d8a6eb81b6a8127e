// The list of a run's input files: the names the mask finds (in-place mode)
// or the one input file (copy mode), in the order they are processed.
#pragma once

#include <string>
#include <vector>

#include "common/failure.h"
#include "run/arguments.h"

namespace colvane {

enum class RunMode { in_place, copy };

struct FileEntry {
  std::string shown;  // as the console shows it: a found name fills 12 columns
  std::string name;   // the file's name to open, as found or as typed
};

struct FileList {
  std::vector<FileEntry> entries;
};

// Fills `list`. In-place mode: every normal file that `word` selects as a
// mask, by its bare name (a file of the current directory); a mask that
// matches nothing, or whose directory does not exist, gives an empty list,
// while a directory that cannot be read stops the run. Copy mode: the word
// itself, never expanded.
Status build_file_list(RunMode mode, const CommandWord& word, FileList& list);

}  // namespace colvane
