// The statement engine: the line engine for control files that use the
// capabilities for real code. A line is cut into statements; each statement
// may close structures by its start and open one by its start or its end;
// sibling levels, block comments, continuation lines and flush-left lines
// are handled here. A line's width follows from the structures open in its
// file, so that a stray closer never drives later lines out of place.
#pragma once

#include <string_view>

#include "control/control_settings.h"
#include "engine/diagnostics.h"
#include "engine/indent_engine.h"
#include "engine/structure_stack.h"

namespace colvane {

// indent_line for settings whose capabilities are in use.
IndentedLine indent_statements(IndentState& state, const ControlSettings& settings,
                               StructureStack& stack, Diagnostics& diagnostics,
                               std::string_view line);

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
