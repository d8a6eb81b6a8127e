#include "engine/case_convert.h"

#include <cstring>
#include <string_view>

#include "common/ascii.h"
#include "common/number_format.h"

namespace colvane {

namespace {

// A comment line here is one whose leading characters, upper-cased, equal a
// comment entry; a line shorter than the entry is compared whole and so never
// equals it. No entry begins with a blank, so indented lines never qualify.
bool is_comment_line(const ControlSettings& settings, std::string_view line) {
  return find_entry(settings.comment, line) >= 0;
}

bool has_quote(std::string_view text) {
  return std::memchr(text.data(), '"', text.size()) != nullptr ||
         std::memchr(text.data(), '\'', text.size()) != nullptr;
}

void convert(const ControlSettings& settings, char* text, std::size_t length) {
  if (settings.case_mode == CaseMode::upper) {
    upper_in_place(text, length);
  } else {
    lower_in_place(text, length);
  }
}

}  // namespace

void convert_case(const ControlSettings& settings, std::string& line, std::int64_t line_number,
                  Diagnostics& diagnostics) {
  if (is_comment_line(settings, line)) return;
  if (!has_quote(line)) {
    convert(settings, line.data(), line.size());
    return;
  }
  std::size_t limit = line.size();
  if (!settings.inline_marker.empty()) {
    std::size_t marker = line.find(settings.inline_marker);
    if (marker != std::string::npos) limit = marker;
  }
  // Convert the stretches outside quotes; the quote characters themselves
  // have no case, so they may go with either side.
  bool inside = false;
  std::size_t stretch = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    if (line[i] != '"' && line[i] != '\'') continue;
    if (!inside) convert(settings, line.data() + stretch, i - stretch);
    inside = !inside;
    stretch = i + 1;
  }
  if (!inside) convert(settings, line.data() + stretch, limit - stretch);
  if (inside) {
    report_diagnostic(diagnostics, "Unbalanced Quotes in line " + format_number(line_number), true);
  }
}

}  // namespace colvane
