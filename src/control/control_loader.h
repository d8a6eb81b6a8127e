// Reads a control file into ControlSettings: items separated by commas and
// line ends, section keywords such as "<INDENT>" and switches such as
// "<UPPER>".
#pragma once

#include <string>
#include <string_view>

#include "common/failure.h"
#include "control/control_settings.h"

namespace colvane {

// Fills `settings`, starting from the defaults, from the bytes of a control
// file. Fails only with "Overflow", for a "<TABS>" item worth more than 32767.
Status parse_control_text(std::string_view text, ControlSettings& settings);

// Reads the control file at `path` (already resolved) and parses it.
Status load_control_file(const std::string& path, ControlSettings& settings);

}  // namespace colvane
