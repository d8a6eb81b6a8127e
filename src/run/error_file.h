// The error file of a run: the name it takes after the run's first input,
// the checks that keep it off the run's own files, and the diagnostics that
// go to it as the console shows them.
#pragma once

#include <string>
#include <string_view>

#include "common/failure.h"
#include "fs/paths.h"
#include "run/run_state.h"

namespace colvane {

// The error-file name for the first input file of a run: the file name
// without its directory, up to its first "." (whole when it has none), then
// ".ERR", or ".err" when that stem has lower-case letters and no upper-case
// ones. "IN.BAS" gives "IN.ERR", "../src/foo.bas" gives "foo.err".
std::string error_file_name(std::string_view input_name);

// Before the output for `input_name` is created at `output_path` (the file
// `output_id` when one is there already): "File already open" when the
// error file still to be made would fall on the control file, the input or
// that output, so that such a run stops with nothing written. Nothing to
// check once the error file is made, or in a run without one.
Status check_error_file(const RunState& run, const std::string& input_name,
                        const std::string& output_path, const FileId* output_id);

// Makes the run's one error file, named after its first input file, before
// that file's first line is read; checked again first, since the new output
// may have become the file its name resolves to.
Status open_error_file(RunState& run, const std::string& input_name);

// Shows the queued diagnostics on the console and copies them to the error
// file, written through at once.
Status deliver_diagnostics(RunState& run);

// Closes the error file at the end of the run, if one was made.
Status close_error_file(RunState& run);

}  // namespace colvane
