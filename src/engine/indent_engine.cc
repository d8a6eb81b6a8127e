#include "engine/indent_engine.h"

#include "engine/case_convert.h"

namespace colvane {

namespace {

std::string_view trim_leading_blanks(std::string_view line) {
  std::size_t first = 0;
  while (first < line.size() && line[first] == ' ') ++first;
  return line.substr(first);
}

void closing_scans(IndentState& state, const ControlSettings& settings, StructureStack& stack,
                   Diagnostics& diagnostics, std::string_view trimmed) {
  const std::int64_t step = settings.indent_step;
  if (std::int64_t k = find_entry(settings.outdent, trimmed); k >= 0) {
    state.indent_width -= step;
    close_structure(stack, settings, static_cast<std::size_t>(k), state.line_number, diagnostics);
  }
  state.in_out_pending = false;
  if (find_entry(settings.in_out, trimmed) >= 0) {
    state.indent_width -= step;
    state.in_out_pending = true;
  }
  if (settings.comment_placement == CommentPlacement::out &&
      find_entry(settings.comment, trimmed) >= 0) {
    state.saved_width = state.indent_width;
    state.indent_width = 0;
    state.comment_out_pending = true;
  }
}

void opening_scans(IndentState& state, const ControlSettings& settings, StructureStack& stack,
                   std::string_view trimmed) {
  if (state.comment_out_pending) {
    state.indent_width = state.saved_width;
    state.comment_out_pending = false;
  }
  if (state.in_out_pending) state.indent_width += settings.indent_step;
  if (std::int64_t k = find_entry(settings.indent, trimmed); k >= 0) {
    state.indent_width += settings.indent_step;
    open_structure(stack, static_cast<std::size_t>(k), state.line_number);
  }
}

}  // namespace

IndentedLine indent_line(IndentState& state, const ControlSettings& settings,
                         StructureStack& stack, Diagnostics& diagnostics, std::string_view line) {
  std::string_view trimmed = trim_leading_blanks(line);
  ++state.line_number;
  if (state.active) closing_scans(state, settings, stack, diagnostics, trimmed);
  if (find_entry(settings.ondent, trimmed) >= 0) {
    state.indent_width = state.saved_width;
    state.active = true;
  }

  IndentedLine result;
  result.blanks = state.indent_width > 0 ? static_cast<std::size_t>(state.indent_width) : 0;
  result.text = trimmed;
  if (settings.case_mode != CaseMode::none) {
    state.converted.assign(result.blanks, ' ');
    state.converted.append(trimmed);
    convert_case(settings, state.converted, state.line_number, diagnostics);
    result.blanks = 0;
    result.text = state.converted;
  }

  if (state.active) opening_scans(state, settings, stack, trimmed);
  if (find_entry(settings.offdent, trimmed) >= 0) {
    state.saved_width = state.indent_width;
    state.active = false;
    state.indent_width = 0;
  }
  return result;
}

}  // namespace colvane
