// Process-wide signal settings.
#pragma once

namespace colvane {

// Ignores SIGXFSZ, so that passing a file-size limit fails the write with
// EFBIG ("Disk full") instead of killing the run silently.
void ignore_file_size_signal();

}  // namespace colvane
