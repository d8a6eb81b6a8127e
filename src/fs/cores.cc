/*
 * Queries the scheduler's affinity mask and tunes glibc's malloc; the tuning does nothing under
 * other C libraries.
 */
#include "fs/cores.h"

#include <sched.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace colvane {

std::size_t available_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Fails, for one, when the kernel's mask outgrows cpu_set_t.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  int count = CPU_COUNT(&set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
}

void share_allocator_arenas() {
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace colvane
