/*
 * Sets a process-wide signal disposition that also survives an exec.
 */
#include "fs/signals.h"

#include <csignal>

namespace colvane {

void ignore_file_size_signal() { std::signal(SIGXFSZ, SIG_IGN); }

}  // namespace colvane
