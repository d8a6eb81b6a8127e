// Letter-case conversion of code: everything but margin comment lines, text
// inside quotes and text from the inline-comment marker on. Reports lines
// whose quotes (" and ' together, as one class) do not pair up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "control/control_settings.h"
#include "engine/diagnostics.h"

namespace colvane {

// Converts `line` in place (its length never changes) to the case mode of
// `settings`, which must not be none. `line` is the line as it will be
// written, indentation blanks included. Raises "Unbalanced Quotes in line "
// with `line_number` at most once.
void convert_case(const ControlSettings& settings, std::string& line, std::int64_t line_number,
                  Diagnostics& diagnostics);

// How much room past the line convert_case_into may use as scratch.
inline constexpr std::size_t kConvertSlack = 64;

// The same for the line made of `blanks` blanks and then `text`, which the
// engine has as two pieces: the converted line is written to `out`, which
// must have room for it and kConvertSlack bytes more (written, not read).
// `comment_line` tells whether a comment entry begins the line made of the
// two; `padded`, whether 16 bytes past the end of `text` may be read.
void convert_case_into(const ControlSettings& settings, std::size_t blanks, std::string_view text,
                       bool comment_line, bool padded, char* out, std::int64_t line_number,
                       Diagnostics& diagnostics);

// Raises "Unbalanced Quotes in line " with `line_number`, as convert_case does.
void report_unbalanced_quotes(Diagnostics& diagnostics, std::int64_t line_number);

}  // namespace colvane
