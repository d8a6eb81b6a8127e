// A spill store in an unlinked temporary file: nothing of it stays on disk
// once the run ends, however it ends.
#pragma once

#include <memory>

#include "common/spill_store.h"

namespace colvane {

// Opens a new spill file, readable by its owner alone, in $TMPDIR or /tmp;
// null when none can be made.
std::unique_ptr<SpillStore> open_spill_file();

}  // namespace colvane
