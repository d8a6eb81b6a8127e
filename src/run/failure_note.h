// The line a failure stop also writes on standard error, for people and
// tools that read no console: "colvane: NAME: reason".
#pragma once

#include <string>

#include "common/failure.h"
#include "run/run_state.h"

namespace colvane {

// The line for `status`: the file the failed step worked on, the reason,
// and what to do where that is plain.
std::string failure_note(const RunState& run, const Status& status);

}  // namespace colvane
