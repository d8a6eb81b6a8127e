// The list of a run's input files: the names the mask finds (in-place mode)
// or the one input file (copy mode), in the order they are processed.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "common/failure.h"
#include "fs/dir_search.h"
#include "fs/paths.h"
#include "run/arguments.h"

namespace colvane {

enum class RunMode { in_place, copy };

struct FileEntry {
  std::string shown;  // as the console shows it: a found name fills 12 columns
  std::string name;   // in place the bare name found, in copy mode as typed
  FileId found;       // in place: the file the search found at that name
};

// The names of a list of many files lie back to back in one store; each
// entry is its place there. A list the search made shows each name after
// `shown_directory`; one made entry by entry keeps what it shows after its
// name in the store, unless it shows the name as the console shows any.
struct FileList {
  std::string names;              // the entries' names, back to back
  std::deque<FoundName> entries;  // in the order they are processed
  FoundDevices devices;           // of the files the entries denote
  // For a list made entry by entry: the size of what each entry shows, or
  // kShownAsName.
  std::deque<std::uint32_t> shown_sizes;
  std::string shown_directory;     // in place: the mask's directory part as typed
  std::string directory;  // in place: where the mask looked, as resolved ("" current)
  bool wildcard = false;  // in place: the mask holds * or ?
};

// An entry made entry by entry that shows its name in capitals, its
// control bytes made harmless (printable_name), keeps nothing more.
inline constexpr std::uint32_t kShownAsName = UINT32_MAX;

// Entry `i` of `list` as the run takes it.
FileEntry listed_file(const FileList& list, std::size_t i);

// Adds `entry` to a list made entry by entry.
void add_listed_file(FileList& list, const FileEntry& entry);

// Leaves out every entry for which `leave_out` is true.
void remove_listed_files(FileList& list, const std::function<bool(const FileEntry&)>& leave_out);

// Fills `list`. In-place mode: every normal file that `word` selects as a
// mask, in the directory the mask names, shown with that directory part as
// typed; never the temporary file's name, in any letter case. A mask that
// matches nothing, or whose directory does not exist, gives an empty list,
// while a directory that cannot be read stops the run. Copy mode: the word
// itself, never expanded.
Status build_file_list(RunMode mode, const CommandWord& word, FileList& list);

}  // namespace colvane
