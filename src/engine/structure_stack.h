// The run-wide stack of open structures and the checks that pair each closer
// with the innermost opener. Outdent-list entry k closes what indent-list
// entry k opens; an outdent entry beyond the indent list pairs with "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "control/control_settings.h"
#include "engine/diagnostics.h"

namespace colvane {

struct OpenStructure {
  std::size_t opener = 0;  // position in the indent list (of a sibling: in its group)
  std::int64_t line_number = 0;
  // A sibling level's group (statement engine only); -1: a structure that
  // a closer closes.
  int sibling_group = -1;
  std::size_t file = 0;  // the run's file it opened in, counted from 0
};

// One stack for the whole run: a structure opened in one file may be closed
// in a later one. Never emptied between files.
struct StructureStack {
  std::vector<OpenStructure> entries;
  std::size_t file = 0;  // the run's file at hand, which new entries note
};

// Pushes the structure that indent-list entry `opener` opens at `line_number`.
void open_structure(StructureStack& stack, std::size_t opener, std::int64_t line_number);

// Closes the innermost structure with outdent-list entry `closer`, reporting
// a closer without any open structure ("WEND without WHILE in line  6") or one
// that does not fit the innermost ("Expecting END IF... missing WHILE
// structure in line  2", with the opener's line).
void close_structure(StructureStack& stack, const ControlSettings& settings, std::size_t closer,
                     std::int64_t line_number, Diagnostics& diagnostics);

// The end-of-run report: one message for the innermost open structure, if any,
// naming the closer paired with its opener.
void report_unclosed_structures(const StructureStack& stack, const ControlSettings& settings,
                                Diagnostics& diagnostics);

}  // namespace colvane
