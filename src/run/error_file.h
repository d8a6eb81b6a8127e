// The error file of a run: the name it takes after the run's first input,
// the checks that keep it off the run's own files, and the diagnostics that
// go to it as the console shows them.
#pragma once

#include <string>
#include <string_view>

#include "common/failure.h"
#include "fs/paths.h"
#include "run/file_list.h"
#include "run/run_state.h"

namespace colvane {

// The error-file name for the first input file of a run: the file name
// without its directory, up to its first "." (whole when it has none), then
// ".ERR", or ".err" when that stem has lower-case letters and no upper-case
// ones. "IN.BAS" gives "IN.ERR", "../src/foo.bas" gives "foo.err".
std::string error_file_name(std::string_view input_name);

// Settles the run's error file before anything is created: named after the
// first listed input that does not itself bear the name it would give (or
// the first of all), and found like any name typed. Entries that are that
// file are left out of `list`: the error file is the run's own, like the
// temporary file. "File already open" when it is a link (symbolic, or a
// file of more than one name), the control file, the copy-mode input, or
// the copy-mode output `output_path` (the file `output_id` when one is
// there). Nothing to settle in a run without one or without inputs.
Status settle_error_file(RunState& run, FileList& list, const std::string& output_path,
                         const FileId* output_id);

// Makes the settled error file, before the first line of the first input is
// read: created without following a link, refused as above should a link or
// one of the run's files have come to stand at its name meanwhile.
Status open_error_file(RunState& run);

// Shows the queued diagnostics on the console and copies them to the error
// file, written through at once.
Status deliver_diagnostics(RunState& run);

// Closes the error file at the end of the run, if one was made.
Status close_error_file(RunState& run);

}  // namespace colvane
