// Files a run makes or opens beside the named ones: standard input and
// output taken as the run's input and output, a scratch file that no name
// reaches (and standard input copied into one), the installed control-file directories, the subdirectories a
// recursive mask walks, and a file read as raw lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "fs/descriptor.h"
#include "fs/text_file.h"

namespace colvane {

// Takes standard input as the run's input (a copy of the descriptor).
Error open_standard_input(InputFile& file);

// Takes standard output as the run's output (a copy of the descriptor).
Error open_standard_output(OutputFile& file);

// Creates an output that no name reaches, gone when it is closed; `path`
// gets a name that reopens it for reading while it is open.
Error create_scratch_output(OutputFile& file, std::string& path);

// Copies standard input, to its end, into a scratch file as
// create_scratch_output makes one, so that it can be read more than once;
// `path` reopens it while `fd` is open.
Error spool_standard_input(UniqueFd& fd, std::string& path);

// Where installed control files are looked for: "share/colvane" beside the
// program's own "bin" directory, then the one of the prefix it was built for.
std::vector<std::string> installed_control_directories();

// The subdirectories of `directory` that a recursive mask walks into: not
// links, not hidden (a name beginning with "."), in ascending byte order.
Error list_subdirectories(const std::string& directory, std::vector<std::string>& names);

// A file read as lines that end at a line feed, each with its line end (the
// last one may have none). Memory grows with the longest line only.
struct RawLines {
  UniqueFd fd;
  std::string buffer;
  std::size_t begin = 0;
  bool at_end = false;
};

Error open_raw_lines(const std::string& path, RawLines& lines);

// Sets `line` to the next line and `got` to true, or `got` to false at the
// end. `line` stays valid until the next call.
Error next_raw_line(RawLines& lines, std::string_view& line, bool& got);

}  // namespace colvane
