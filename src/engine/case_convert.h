// Letter-case conversion of code: everything but margin comment lines, text
// inside quotes and text from the inline-comment marker on. Reports lines
// whose quotes (" and ' together, as one class) do not pair up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/padding.h"
#include "control/control_settings.h"
#include "engine/diagnostics.h"

namespace colvane {

// How much room past the line convert_case_into may use as scratch.
inline constexpr std::size_t kConvertSlack = 64;

// Converts the line made of `blanks` blanks and then `text`, which the engine
// has as two pieces, to the case mode of `settings` (not none), and writes it
// to `out`, which must have room for it and kConvertSlack bytes more
// (written, not read). `comment_line` tells whether a comment entry begins
// the line made of the two (it is then copied unchanged); `padded`, whether
// `text` is padded (common/padding.h). Raises "Unbalanced Quotes in line "
// with `line_number` at most once.
void convert_case_into(const ControlSettings& settings, std::size_t blanks, std::string_view text,
                       bool comment_line, bool padded, char* out, std::int64_t line_number,
                       Diagnostics& diagnostics);

// Raises "Unbalanced Quotes in line " with `line_number`, as convert_case_into does.
void report_unbalanced_quotes(Diagnostics& diagnostics, std::int64_t line_number);

}  // namespace colvane
