// Letter-case conversion of code: everything but margin comment lines, text
// inside quotes and text from the inline-comment marker on. Reports lines
// whose quotes (" and ' together, as one class) do not pair up.
#pragma once

#include <cstdint>
#include <string>

#include "control/control_settings.h"
#include "engine/diagnostics.h"

namespace colvane {

// Converts `line` in place (its length never changes) to the case mode of
// `settings`, which must not be none. `line` is the line as it will be
// written, indentation blanks included. Raises "Unbalanced Quotes in line "
// with `line_number` at most once.
void convert_case(const ControlSettings& settings, std::string& line, std::int64_t line_number,
                  Diagnostics& diagnostics);

}  // namespace colvane
