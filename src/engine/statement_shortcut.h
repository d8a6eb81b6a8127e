// The statement engine's shortcut for lines that open and close nothing,
// inline, so that a caller that takes every line of a file through it (the
// driver's line loop) takes most lines without a call into the engine:
// shortcut_line, which hands the lines it does not take whole to the
// engine's own ways declared below. statement_engine.cc holds those and
// the general way that the shortcut is checked against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/capabilities.h"
#include "control/control_settings.h"
#include "engine/diagnostics.h"
#include "engine/indent_engine.h"
#include "engine/statement_engine.h"
#include "engine/statements.h"
#include "engine/structure_stack.h"

namespace colvane {

// indent_statement_line where the shortcut may take no line: in a state
// that lets none take it, or for a line or width too wide for its answer.
// The general way, with the glance at the line where one may be taken.
StatementLine indent_in_general_only(const StatementWork& work, std::string_view line);

// The general way's answer for `line`, with the glance `look` at it if one
// was taken, packed.
StatementLine packed_in_general(IndentState& state, const ControlSettings& settings,
                                StructureStack& stack, Diagnostics& diagnostics,
                                std::string_view line, const LineGlance* look);

// The shortcut's code lines that the glance does not pass (`glance`, of
// `text`, the line's text, which is no comment, numbered or flush-left
// line), in the state that shortcut_line asks for: cut and applied as the
// general way's code branch does, without asking again what the shortcut
// has told.
StatementLine indent_code_plainly(IndentState& state, const ControlSettings& settings,
                                  StructureStack& stack, Diagnostics& diagnostics,
                                  std::string_view text, const CodeGlance& glance);

// shortcut_line for a text (not empty) whose first or last byte may make
// it a comment, flush-left, numbered or offdent line, as shortcut_first and
// shortcut_last tell: the general way's tests in its order, and the
// general way for a line that the shortcut does not take.
StatementLine indent_plainly_told(IndentState& state, const ControlSettings& settings,
                                  StructureStack& stack, Diagnostics& diagnostics,
                                  std::string_view line, const LineGlance& look,
                                  std::string_view text);

// The general way's glance test (glance_passes) for the shortcut, which is
// checked against it: whether the statement may continue or hang, or fit a
// structure set's entry that begins with a wildcard, is told by one table
// for its first byte and one for its last; then may_be_structural's tables
// by its first bytes.
[[gnu::always_inline]] inline bool glance_passes_quickly(const Capabilities& caps,
                                                         const IndentState& state,
                                                         const CodeGlance& glance) {
  if (state.hanging > 0 || glance.cut) return false;
  if (glance.empty) return true;
  if ((caps.unpassed_first[glance.first] & caps.unpassed_last[glance.last]) != 0) return false;
  return !may_be_structural_by_bytes(caps, glance);
}

// A code or blank line that the shortcut writes with `blanks` ends a run
// of comment lines: those held take its width, and come before its
// messages.
[[gnu::always_inline]] inline void end_comment_run(IndentState& state, std::size_t blanks) {
  if (!state.comment_run) return;
  state.comment_run = false;
  if (state.held.count > 0) {
    state.release_width = static_cast<std::int64_t>(blanks);
    state.shortcut_width = -1;
  }
}

// The shortcut's plain code line: written at the width the structures give
// (`width`, which fits the answer's form), and only its number counts on,
// but it ends a run of comment lines.
[[gnu::always_inline]] inline StatementLine indent_passed(IndentState& state,
                                                          std::string_view text,
                                                          std::int64_t width) {
  ++state.line_number;
  end_comment_run(state, static_cast<std::size_t>(width));
  return StatementLine{text.data(), text.size() | static_cast<std::uint64_t>(width) << 32};
}

// The shortcut for a line glanced at as `look`, in a state that lets a line
// take it (IndentState::shortcut_width): code that the glance shows to pass
// (glance_passes_quickly) and blank lines are written at the width the
// structures give (a blank one empty), and only their number counts on,
// but that code ends a run of comment lines; comment lines go to
// indent_plainly_told, other code to indent_code_plainly. The tests here
// are the general way's own, in the order that brings most lines out
// soonest: a text whose first and last bytes rule out a comment,
// flush-left, numbered or offdent line is asked about its code at once.
// Any line the shortcut leaves (a blank line among held comment lines, a
// flush-left or numbered line, an offdent line) goes the general way.
[[gnu::always_inline]] inline StatementLine indent_plainly(const StatementWork& work,
                                                           std::string_view line,
                                                           const LineGlance& look) {
  IndentState& state = work.state;
  const Capabilities& caps = work.settings.capabilities;
  const std::int64_t width = state.shortcut_width;
  // (The glance's indentation lies within the line.)
  const std::string_view text(line.data() + look.lead, line.size() - look.lead);
  if (text.empty()) {
    if (state.comment_run) [[unlikely]] {
      return packed_in_general(state, work.settings, work.stack, work.diagnostics, line, &look);
    }
    return indent_passed(state, text, 0);
  }
  // (A text of blanks and tabs alone has a blank or tab for its last byte
  // here, which no flush-left entry ends with.)
  const auto first = static_cast<unsigned char>(text[0]);
  const auto last = static_cast<unsigned char>(text[look.trimmed > 0 ? look.trimmed - 1 : 0]);
  if (caps.shortcut_first[first] || caps.shortcut_last[last]) [[unlikely]] {
    return indent_plainly_told(state, work.settings, work.stack, work.diagnostics, line, look,
                               text);
  }
  // (A line after one that hangs is one whose code the glance does not
  // pass.)
  if (!glance_passes_quickly(caps, state, look.code)) {
    return indent_code_plainly(state, work.settings, work.stack, work.diagnostics, text,
                               look.code);
  }
  return indent_passed(state, text, width);
}

// indent_statement_line, with `look` for the glance at the line (the
// caller's, so that a caller that takes many lines keeps one for all).
// `kMayShare` false: the state shares no cuts with other style variants
// (IndentState::shared_cuts none), as the driver's never does, which spares
// a line that test.
template <bool kMayShare = true>
[[gnu::always_inline]] inline StatementLine shortcut_line(const StatementWork& work,
                                                          LineGlance& look,
                                                          std::string_view line) {
  IndentState& state = work.state;
  // (One test for the state's and for an answer too wide for the form: a
  // width of -1 is the largest of all as a count.)
  if ((static_cast<std::uint64_t>(state.shortcut_width) | line.size()) > kMostPackedSize)
      [[unlikely]] {
    return indent_in_general_only(work, line);
  }
  const ControlSettings& settings = work.settings;
  const Capabilities& caps = settings.capabilities;
  // A padded line is glanced at from its first byte, its indentation and
  // its code in one reading, which the general way takes over where the
  // shortcut does not take the line.
  const bool want_last = caps.glance_wants_last;
  if (kMayShare && state.shared_cuts != nullptr
          ? shared_line_glance(*state.shared_cuts, settings, line, want_last, look)
          : glance_at_line(caps, settings.inline_marker, line, want_last, look)) {
    return indent_plainly(work, line, look);
  }
  return packed_in_general(state, settings, work.stack, work.diagnostics, line, nullptr);
}

}  // namespace colvane
