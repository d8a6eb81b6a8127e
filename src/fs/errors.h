// The one place where operating-system error numbers become the failure
// messages a run stops with.
#pragma once

#include "common/failure.h"

namespace colvane {

// Maps an errno value to its failure: ENOENT to "File not found", ENOTDIR to
// "Path not found", ENOSPC to "Disk full", and so on.
Error error_from_errno(int error_number);

// The failure of the system call that failed last (errno).
Error last_error();

}  // namespace colvane
