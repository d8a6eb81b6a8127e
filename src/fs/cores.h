// How many processors the process may run on.
#pragma once

#include <cstddef>

namespace colvane {

// The processors in the process's CPU affinity mask; at least 1.
std::size_t available_cores();

}  // namespace colvane
