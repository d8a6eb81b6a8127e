// How many processors the process may run on, and how its threads share
// the memory allocator.
#pragma once

#include <cstddef>

namespace colvane {

// The processors in the process's CPU affinity mask; at least 1.
std::size_t available_cores();

// The system's load average over the last minute (runnable threads), 0
// where it cannot be read.
double system_load();

// Keeps the allocator to one arena for all threads: by default each
// thread that allocates gets one of its own, with memory it keeps.
void share_allocator_arenas();

}  // namespace colvane
