// The indentation engine: a state machine over the lines of one file that
// replaces each line's leading blanks by blanks showing the nesting of
// structures. It does no I/O; diagnostics are queued in Diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/padding.h"
#include "control/control_settings.h"
#include "engine/diagnostics.h"
#include "engine/held_lines.h"
#include "engine/structure_stack.h"

namespace colvane {

struct SharedCuts;

// The engine's state for one input file; a fresh one for every file.
struct IndentState {
  std::int64_t indent_width = 0;  // may go to zero or below: then no blanks
  std::int64_t saved_width = 0;   // width to come back to after an ondent or comment line
  bool active = true;             // off between an offdent and an ondent line
  bool comment_out_pending = false;
  bool in_out_pending = false;    // kept until the next line that begins active
  std::int64_t line_number = 0;
  std::string converted;          // reused for the case-converted text; never shrinks
  // Set by a caller whose every line is padded (common/padding.h), as the
  // lines of a LineBuffer are: the engine then reads whole blocks past the
  // ends of lines instead of exact lengths, which vary.
  bool padded_lines = false;
  // The statement engine's own state (capabilities in use).
  std::size_t base_depth = 0;  // structures open when the file began
  // The depth of the structure stack less base_depth: negative where the
  // file has closed more than it opened, until the base is lowered.
  std::int64_t levels_above_base = 0;
  int block = -1;              // block-comment pair the next line begins inside of
  bool continued = false;      // the next line continues a statement
  std::int64_t hanging = 0;    // steps the next code line stands deeper (<HANGING>)
  std::size_t header_entries = 0;  // open levels of <HEADER> groups, which add no width
  std::size_t sibling_entries = 0;  // open sibling levels, all opened in this file
  // <COMMENTNEXT>: a comment line, and the blank lines and lines inside
  // block comments after it, wait for the next other line, whose width the
  // comment lines take (at the end of the file: the width in force).
  bool hold_comments = true;  // false: such lines are placed at once, as <COMMENTIN> has it
  bool comment_run = false;   // the lines just before were such lines
  HeldLines held;
  std::int64_t release_width = -1;  // while the held lines are given back: their width
  std::vector<Diagnostic> line_diagnostics;  // the releasing line's, given after theirs
  std::string held_converted;       // reused for a held line's converted case
  // Cuts shared with the other style variants scoring the same lines; none
  // outside scoring.
  SharedCuts* shared_cuts = nullptr;
  // Off: every line goes the statement engine's general way, the one that
  // its shortcut for lines that change nothing is checked against.
  bool shortcuts = true;
  // The lines that the general way took; the shortcut took the others.
  // (Counted on the rarer way.)
  std::uint64_t general_lines = 0;
  // The shortcut's state tests, answered once at the end of every line it
  // does not take whole and wherever their answer changes, so that a line
  // asks one question: the width the structures give where the next line
  // may take the shortcut, -1 where it may not (the file's first line,
  // inside a block comment, indentation off, a line continued, held lines
  // being given back, case to convert, shortcuts off). `width_after_held`:
  // what it is once the held lines being given back are written.
  std::int64_t shortcut_width = -1;
  std::int64_t width_after_held = -1;
  // (Field by field: two states that compare equal take every line alike.)
  friend bool operator==(const IndentState&, const IndentState&) = default;
};

// The text to write for a line: `blanks` blanks, then `text` (which points
// into the line given or into the state, valid until the next call). When
// the line given is padded, so is `text`.
struct IndentedLine {
  std::size_t blanks = 0;
  std::string_view text;
  // Under <COMMENTNEXT>: a line whose width a later line decides. Held, it
  // is not to be written now but comes back from take_held_line; not held
  // (IndentState::hold_comments off), it stands where <COMMENTIN> puts it.
  bool held = false;
  bool kept = false;  // written as it stands (told by the statement engine's general way and held
                      // lines, not by its shortcut's answers; nothing reads it)
};

// Processes the next line of the file (without its line end) and returns
// what to write for it.
IndentedLine indent_line(IndentState& state, const ControlSettings& settings,
                         StructureStack& stack, Diagnostics& diagnostics, std::string_view line);

// indent_line in two halves around the text, for a caller that has trimmed
// the line and found its keyword matches itself: the first counts the line
// and gives the number of blanks to write it with; the second, called after
// the text is final, takes the state on to the next line.
std::size_t begin_indented_line(IndentState& state, const ControlSettings& settings,
                                StructureStack& stack, Diagnostics& diagnostics,
                                const KeywordMatches& found);
void end_indented_line(IndentState& state, const ControlSettings& settings,
                       StructureStack& stack, const KeywordMatches& found);

// The number of leading blanks of `line`; `padded`: the line is padded
// (common/padding.h).
std::size_t count_leading_blanks(std::string_view line, bool padded);

// Gives back the next line held under <COMMENTNEXT>, to be written before
// the line that indent_line returned last (or, after finish_file, at the
// end of the file); false when none is left. Call it until it says false
// after every line that is not held and after finish_file: the last call
// queues that line's own diagnostics, which come after the held lines'.
bool take_held_line(IndentState& state, const ControlSettings& settings,
                    Diagnostics& diagnostics, IndentedLine& out);

// Called after the last line of each file: closes the file's sibling levels,
// which never reach the next file (a header or body that lacks its ender
// is reported), and readies the lines still held for take_held_line.
// Nothing to do without capabilities.
void finish_file(IndentState& state, const ControlSettings& settings, StructureStack& stack,
                 Diagnostics& diagnostics);

}  // namespace colvane
