// The statement engine: the line engine for control files that use the
// capabilities for real code. A line is cut into statements; each statement
// may close structures by its start and open one by its start or its end;
// sibling levels, block comments, continuation lines and flush-left lines
// are handled here. A line's width follows from the structures open in its
// file, so that a stray closer never drives later lines out of place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/control_settings.h"
#include "engine/diagnostics.h"
#include "engine/indent_engine.h"
#include "engine/structure_stack.h"

namespace colvane {

// What the statement engine works on while it takes one file's lines,
// handed to it as one record, so that a line's call passes the record and
// the line alone, in three registers.
struct StatementWork {
  IndentState& state;
  const ControlSettings& settings;
  StructureStack& stack;
  Diagnostics& diagnostics;
};

// What to write for a line, as IndentedLine tells it, in two words, so that
// it comes back in registers: `text` and, in `form`, the text's length (its
// low 31 bits), the blanks before it (bits 32 to 62) and whether the line is
// held (bit 63). An answer whose length or blanks do not fit there (never
// less than 2 GiB) has `form` kWideForm and is told by unpacked_line.
struct StatementLine {
  const char* text = nullptr;
  std::uint64_t form = 0;
};
inline constexpr std::uint64_t kMostPackedSize = (std::uint64_t{1} << 31) - 1;
inline constexpr std::uint64_t kWideForm = ~std::uint64_t{0};

// Whether `answer` is a line to write now, told by written_blanks and
// written_text; any other (held, or wide) is told by unpacked_line.
inline bool plain_line(StatementLine answer) { return answer.form >> 63 == 0; }
inline std::size_t written_blanks(StatementLine answer) {
  return static_cast<std::size_t>(answer.form >> 32);
}
inline std::string_view written_text(StatementLine answer) {
  return {answer.text, static_cast<std::size_t>(answer.form & 0xFFFFFFFFu)};
}

// The answer that tells `out` (all but `kept`, which nothing reads); one
// too wide for the form is kept aside, for unpacked_line, until the next.
StatementLine packed_line(const IndentedLine& out);

// `answer` as an IndentedLine (without `kept`). A wide answer is read from
// where packed_line kept it, so this comes before the engine's next line.
IndentedLine unpacked_line(StatementLine answer);

// indent_line for settings whose capabilities are in use, as StatementLine
// tells it.
StatementLine indent_statement_line(const StatementWork& work, std::string_view line);

// unpacked_line, with a line to write now told inline.
inline IndentedLine unpacked(StatementLine answer) {
  if (!plain_line(answer)) [[unlikely]] return unpacked_line(answer);
  IndentedLine out;
  out.blanks = written_blanks(answer);
  out.text = written_text(answer);
  return out;
}

// indent_statement_line's answer unpacked, for callers that take the
// engine's lines through indent_line's record. (Inline: the style variants
// score every line of a file's start through it.)
inline IndentedLine indent_statements(IndentState& state, const ControlSettings& settings,
                                      StructureStack& stack, Diagnostics& diagnostics,
                                      std::string_view line) {
  return unpacked(indent_statement_line(StatementWork{state, settings, stack, diagnostics}, line));
}

// The end-of-run report of report_unclosed_structures, naming patterns by
// their words.
void report_unclosed_statements(const StructureStack& stack, const ControlSettings& settings,
                                Diagnostics& diagnostics);

// Removes the sibling levels that the file opened and left open; a header
// or body still waiting for its ender is reported. Lines still held under
// <COMMENTNEXT> are readied to be given back at the width in force.
void close_sibling_levels(IndentState& state, const ControlSettings& settings,
                          StructureStack& stack, Diagnostics& diagnostics);

// The line as it was given, of the line that take_held_statement_line gave
// back last.
std::string_view held_line_given(const IndentState& state);

// take_held_line for settings whose capabilities are in use.
bool take_held_statement_line(IndentState& state, const ControlSettings& settings,
                              Diagnostics& diagnostics, IndentedLine& out);

}  // namespace colvane
