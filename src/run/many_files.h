// The modes that take any number of files and masks: -i reindents each file
// in place where it is, --check and --diff write nothing and say which files
// would change. Each file's structures are checked on their own.
#pragma once

#include <vector>

#include "common/failure.h"
#include "run/arguments.h"
#include "run/options.h"
#include "run/run_state.h"

namespace colvane {

// Runs the mode over `names` (the words after the control file), with the
// control file loaded into `run`. `exit_code` becomes 1 for a name that
// matches no file (before any file is touched) and 3 when --check or --diff
// found a file to change or a diagnostic.
Status run_many_files(RunState& run, const Options& options, const std::vector<CommandWord>& names,
                      int& exit_code);

}  // namespace colvane
