// Test helper: runs lines of one or more files through the engine with
// settings from a control text, as the run driver does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/control_loader.h"
#include "engine/indent_engine.h"
#include "reference/reference_engine.h"

namespace colvane::testing_util {

// Settings from a control text whose items are separated by commas.
inline ControlSettings settings_from(const std::string& control) {
  ControlSettings settings;
  EXPECT_TRUE(parse_control_text(control, settings).ok()) << control;
  return settings;
}

struct Transcript {
  std::vector<std::string> lines;  // written lines; each leading blank shown as "\xC2\xB7"
  std::vector<std::string> diagnostics;
  bool operator==(const Transcript&) const = default;
};

// Reindents `files` in order with one structure stack, as one run, the lines
// padded or not; the end-of-run report is added when `end_of_run` is set.
// `shortcuts` as IndentState has it; `shortcut_lines`, if given, counts the
// lines that the shortcut took.
inline Transcript reindent_as(bool padded, const ControlSettings& settings,
                              const std::vector<std::vector<std::string>>& files, bool end_of_run,
                              bool shortcuts = true, std::uint64_t* shortcut_lines = nullptr) {
  Transcript transcript;
  StructureStack stack;
  Diagnostics diagnostics;
  auto take = [&] {
    for (const Diagnostic& d : diagnostics.pending) transcript.diagnostics.push_back(d.text);
    diagnostics.pending.clear();
  };
  auto write = [&](const IndentedLine& out) {
    std::string text = std::string(out.blanks, ' ') + std::string(out.text);
    std::size_t lead = text.find_first_not_of(' ');
    if (lead == std::string::npos) lead = text.size();
    std::string shown;
    for (std::size_t i = 0; i < lead; ++i) shown += "\u00B7";
    transcript.lines.push_back(shown + text.substr(lead));
  };
  // Lines held for a later one (<COMMENTNEXT>), written before it.
  auto write_held = [&](IndentState& state) {
    IndentedLine held;
    while (take_held_line(state, settings, diagnostics, held)) {
      take();
      write(held);
    }
    take();
  };
  for (const auto& file : files) {
    IndentState state;
    state.padded_lines = padded;
    state.shortcuts = shortcuts;
    for (const std::string& line : file) {
      std::string padded_line =
          padded ? reference::padded_copy(settings.lists, settings.inline_marker, line) : "";
      reference::LineAtBlockEnd exact(line);
      IndentedLine out =
          indent_line(state, settings, stack, diagnostics,
                      padded ? std::string_view(padded_line.data(), line.size()) : exact.view());
      take();
      if (out.held) continue;
      write_held(state);
      write(out);
    }
    finish_file(state, settings, stack, diagnostics);
    take();
    write_held(state);
    // (Only the statement engine has a shortcut.)
    if (shortcut_lines != nullptr && uses_capabilities(settings)) {
      *shortcut_lines += static_cast<std::uint64_t>(state.line_number) - state.general_lines;
    }
  }
  if (end_of_run) {
    report_unclosed_structures(stack, settings, diagnostics);
    take();
  }
  return transcript;
}

// reindent_as for unpadded lines, checked to be what padded lines give too
// (their padding taken from the entries, to show a read past a line's end),
// with the statement engine's shortcut and without.
inline Transcript reindent(const ControlSettings& settings,
                           const std::vector<std::vector<std::string>>& files,
                           bool end_of_run = false) {
  Transcript transcript = reindent_as(false, settings, files, end_of_run);
  EXPECT_EQ(reindent_as(true, settings, files, end_of_run), transcript) << "padded lines differ";
  EXPECT_EQ(reindent_as(true, settings, files, end_of_run, false), transcript)
      << "padded lines the general way differ";
  return transcript;
}

}  // namespace colvane::testing_util
