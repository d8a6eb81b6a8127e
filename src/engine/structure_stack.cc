#include "engine/structure_stack.h"

#include <string>
#include <string_view>
#include <vector>

#include "common/number_format.h"
#include "engine/statement_engine.h"

namespace colvane {

namespace {

std::string_view entry_or_empty(const KeywordList& list, std::size_t position) {
  return position < list.entries.size() ? std::string_view(list.entries[position])
                                        : std::string_view();
}

std::string expecting(std::string_view closer, std::string_view opener, std::int64_t line) {
  std::string text = "Expecting ";
  text += closer;
  text += "... missing ";
  text += opener;
  text += " structure in line ";
  text += format_number(line);
  return text;
}

// The outdent entry paired with the first indent entry of the same text as
// `opener`, so that two openers spelt alike name the same closer.
std::string_view closer_for(const ControlSettings& settings, std::size_t opener) {
  const std::vector<std::string>& openers = settings.lists[ListKind::indent].entries;
  for (std::size_t k = 0; k < openers.size(); ++k) {
    if (openers[k] == openers[opener]) {
      return entry_or_empty(settings.lists[ListKind::outdent], k);
    }
  }
  return {};
}

}  // namespace

void open_structure(StructureStack& stack, std::size_t opener, std::int64_t line_number) {
  stack.entries.push_back(OpenStructure{opener, line_number, -1, stack.file});
}

void close_structure(StructureStack& stack, const ControlSettings& settings, std::size_t closer,
                     std::int64_t line_number, Diagnostics& diagnostics) {
  std::string_view closer_text = entry_or_empty(settings.lists[ListKind::outdent], closer);
  std::string_view paired_opener = entry_or_empty(settings.lists[ListKind::indent], closer);
  if (stack.entries.empty()) {
    std::string text(closer_text);
    text += " without ";
    text += paired_opener;
    text += " in line ";
    text += format_number(line_number);
    report_diagnostic(diagnostics, std::move(text), true, line_number);
    return;
  }
  const OpenStructure& innermost = stack.entries.back();
  const std::string& opener_text = settings.lists[ListKind::indent].entries[innermost.opener];
  if (opener_text != paired_opener) {
    report_diagnostic(diagnostics, expecting(closer_text, opener_text, innermost.line_number), true,
                      line_number);
  }
  stack.entries.pop_back();
}

void report_unclosed_structures(const StructureStack& stack, const ControlSettings& settings,
                                Diagnostics& diagnostics) {
  if (uses_capabilities(settings)) return report_unclosed_statements(stack, settings, diagnostics);
  if (stack.entries.empty()) return;
  const OpenStructure& innermost = stack.entries.back();
  report_diagnostic(
      diagnostics,
      expecting(closer_for(settings, innermost.opener),
                settings.lists[ListKind::indent].entries[innermost.opener], innermost.line_number),
      false, innermost.line_number);
}

}  // namespace colvane
