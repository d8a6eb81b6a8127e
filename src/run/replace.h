// Replacement: the temporary file made beside each input, put in the
// input's place at the end of the file, and a temporary file left over
// reported and removed at the end of the run.
//
// In place (two words) the temporary file is "A!TEMP!!.TMP" in the
// directory of the inputs, under that directory's lock; a copy-mode run onto
// that name makes a hidden one of its own beside the file it replaces.
#pragma once

#include <cstddef>
#include <string>

#include "common/failure.h"
#include "run/run_state.h"

namespace colvane {

// Takes the lock of `directory` ("" the current one) for the rest of the
// run, waiting for another run that holds it and saying so after a moment.
Status lock_for_replacement(const std::string& directory);

// Takes the lock of `directory` when no other run holds it, without
// waiting; true when this run holds it now.
bool lock_at_once(const std::string& directory);

// Makes the temporary file for the open input named `name` (in place, its
// bare name), opened as run.output.
Status open_temp_output(RunState& run, const std::string& name);

// Puts the temporary file (written out, still open) in the place of the
// open input, unless their bytes are equal: then the input stays untouched
// and the temporary file is removed. Stops with "File already open", and
// touches nothing, when the input or the temporary file is no longer what
// its name denotes; a temporary file that stays behind is this user's, 0600.
Status replace_input_file(RunState& run);

// The most files a batch holds when the process may hold `descriptors`
// open: two for each file waiting, and room for the run's own.
std::size_t batch_files_within(std::size_t descriptors);

// Makes the replacements waiting in the batch: renames in order, then one
// directory sync. After a failure the earlier ones are made and synced, the
// later ones dropped, and the failing one's text left at "A!TEMP!!.TMP".
Status commit_batch(RunState& run);

// When replacement applies and "A!TEMP!!.TMP" is left (in place, in the
// inputs' directory): shows the file count with " file(s) Processed" and
// deletes the file.
Status report_run_summary(RunState& run, std::size_t file_count);

}  // namespace colvane
