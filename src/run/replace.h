// In-place replacement: the temporary file takes the input file's place at
// the end of each file, and a temporary file left over is reported and
// removed at the end of the run.
#pragma once

#include <cstddef>
#include <string>

#include "common/failure.h"
#include "run/run_state.h"

namespace colvane {

// Replaces the input file at `input_path` (closed) by the temporary file
// (closed), unless their bytes are equal: then the input stays
// untouched and the temporary file is removed.
Status replace_input_file(RunState& run, const std::string& input_path);

// When replacement applies and "A!TEMP!!.TMP" exists: shows the file count
// with " file(s) Processed" and deletes the file.
Status report_run_summary(RunState& run, std::size_t file_count);

// Takes the current directory's lock before the first touch of the
// temporary file in a run in which replacement applies.
Status lock_for_replacement(RunState& run);

}  // namespace colvane
