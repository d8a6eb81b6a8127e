#include "engine/style_variants.h"

#include "engine/statement_engine.h"

namespace colvane {

namespace {

// The column a line's indentation reaches, tabs to stops of `tab`.
std::int64_t present_column(std::string_view line, std::int64_t tab) {
  std::int64_t column = 0;
  for (char c : line) {
    if (c == ' ') {
      ++column;
    } else if (c == '\t') {
      column = (column / tab + 1) * tab;
    } else {
      break;
    }
  }
  return column;
}

// The level of `column` on an indentation stack: deeper than the top opens
// a level, shallower goes back to the last column not deeper than it.
std::int64_t level_of(std::vector<std::int64_t>& columns, std::int64_t column) {
  while (columns.size() > 1 && columns.back() > column) columns.pop_back();
  if (column > columns.back()) columns.push_back(column);
  return static_cast<std::int64_t>(columns.size()) - 1;
}

// Scores the comment lines waiting in `run` at `written`, the width they
// take, and forgets them.
void score_waiting(VariantRun& run, std::int64_t written) {
  if (run.waiting == 0) return;
  const std::int64_t b = level_of(run.written_levels, written);
  if (b < static_cast<std::int64_t>(run.waiting_levels.size())) {
    run.agreeing += run.waiting_levels[static_cast<std::size_t>(b)];
  }
  if (auto it = run.waiting_columns.find(written); it != run.waiting_columns.end()) {
    run.same_columns += it->second;
  }
  run.indents = run.indents || written > 0;
  run.waiting = 0;
  run.waiting_levels.clear();
  run.waiting_columns.clear();
}

}  // namespace

void start_scoring(VariantScore& score, const ControlSettings& settings,
                   const StructureStack& stack, bool padded_lines) {
  score.runs.clear();
  score.indented = false;
  score.runs.resize(settings.variants.size());
  bool alike = score.share_cuts;
  for (const ControlSettings& variant : settings.variants) {
    alike = alike && same_cutting(variant, settings.variants.front());
  }
  score.shared = alike ? std::make_unique<SharedCuts>() : nullptr;
  for (VariantRun& run : score.runs) {
    run.stack = stack;
    run.state.padded_lines = padded_lines;
    // Comment lines that wait for the next code line are placed at once
    // here, and scored at that line's width when it comes.
    run.state.hold_comments = false;
    run.state.shared_cuts = score.shared.get();
  }
}

void score_line(VariantScore& score, const ControlSettings& settings, std::string_view line) {
  const std::int64_t tab = settings.capabilities.tab_stop > 0 ? settings.capabilities.tab_stop : 8;
  // (A plain loop: the library's search for one of two bytes costs a call
  // per byte of indentation.)
  std::size_t text = 0;
  while (text < line.size() && (line[text] == ' ' || line[text] == '\t')) ++text;
  const bool blank = text == line.size();
  const std::int64_t present = present_column(line, tab);
  score.indented = score.indented || (!blank && present > 0);
  if (score.shared) ++score.shared->line;
  for (std::size_t v = 0; v < score.runs.size(); ++v) {
    VariantRun& run = score.runs[v];
    IndentedLine out =
        indent_line(run.state, settings.variants[v], run.stack, run.diagnostics, line);
    run.messages += static_cast<std::int64_t>(run.diagnostics.pending.size());
    run.diagnostics.pending.clear();
    if (out.held) {
      run.end_width = width_in_force(run.state, settings.variants[v], run.stack);
      // A line inside a block comment stands as it is in every variant.
      if (blank || out.kept) continue;
      const auto a = static_cast<std::size_t>(level_of(run.present_levels, present));
      if (run.waiting_levels.size() <= a) run.waiting_levels.resize(a + 1);
      ++run.waiting_levels[a];
      ++run.waiting_columns[present];
      ++run.waiting;
      continue;
    }
    if (blank) continue;
    // (Counted by a plain loop: the text mostly begins with no blank at all,
    // and the library's search costs a call.)
    std::size_t lead = 0;
    while (lead < out.text.size() && out.text[lead] == ' ') ++lead;
    std::int64_t written = static_cast<std::int64_t>(out.blanks + lead);
    if (lead < out.text.size() && out.text[lead] == '\t') {
      written = present_column(std::string(out.blanks, ' ') + std::string(out.text), tab);
    }
    score_waiting(run, written);
    std::int64_t a = level_of(run.present_levels, present);
    std::int64_t b = level_of(run.written_levels, written);
    run.agreeing += a == b ? 1 : 0;
    run.same_columns += present == written ? 1 : 0;
    run.indents = run.indents || written > 0;
  }
}

std::size_t best_variant(VariantScore& score) {
  // Comment lines still waiting at the end of the file take the width in
  // force there.
  for (VariantRun& run : score.runs) score_waiting(run, run.end_width);
  std::size_t best = 0;
  for (std::size_t v = 1; v < score.runs.size(); ++v) {
    const VariantRun& run = score.runs[v];
    const VariantRun& so_far = score.runs[best];
    if (run.agreeing != so_far.agreeing) {
      if (run.agreeing > so_far.agreeing) best = v;
    } else if (run.same_columns != so_far.same_columns) {
      if (run.same_columns > so_far.same_columns) best = v;
    } else if (run.messages < so_far.messages) {
      best = v;
    }
  }
  if (!score.indented || !score.runs[best].indents) return 0;
  return best;
}

}  // namespace colvane
