// How many processors the process may run on, and how its threads share
// the memory allocator.
#pragma once

#include <cstddef>

namespace colvane {

// The processors in the process's CPU affinity mask; at least 1.
std::size_t available_cores();

// Keeps the allocator to one arena for all threads: by default each
// thread that allocates gets one of its own, with memory it keeps.
void share_allocator_arenas();

}  // namespace colvane
