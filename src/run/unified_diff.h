// A unified diff of a file against its reindented text, in memory bounded by
// the longest line: the two files are read side by side, line for line,
// several times over instead of being held.
#pragma once

#include <string>

#include "common/failure.h"
#include "console/console.h"

namespace colvane {

// Writes to standard output the diff from the file at `old_path` to the one
// at `new_path`, both labelled `name`, with three lines of context. Lines
// are cut at line feeds and shown with their line ends as they are. Lines
// are paired by position, which is how reindenting changes a file; a file
// whose lines do not pair up still gets a diff that is right, only longer.
Status write_unified_diff(Console& console, const std::string& name, const std::string& old_path,
                          const std::string& new_path);

}  // namespace colvane
