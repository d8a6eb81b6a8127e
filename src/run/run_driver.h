// One run of Colvane from the command line to the exit status.
#pragma once

#include <string>

#include "common/failure.h"
#include "run/file_list.h"
#include "run/run_state.h"

namespace colvane {

// Reindents the file that `entry` names, found at `input_path` (standard
// input, when the run says so), into the run's output, and replaces the
// input when replacement applies.
Status process_file(RunState& run, const FileEntry& entry, const std::string& input_path);

// Runs Colvane on the program's arguments and returns the exit status: 0 at a
// normal end and after the usage text, 1 after a missing control or input
// file and after every failure stop.
int run(int argc, char** argv);

}  // namespace colvane
