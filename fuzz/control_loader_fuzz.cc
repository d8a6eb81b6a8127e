// The control-file loader on any bytes: it must accept everything but an
// oversized "<TABS>" item, and whatever it keeps must be in the form the line
// engine relies on.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "control/control_loader.h"
#include "fuzz_support.h"

namespace {

void check_list(const colvane::KeywordList& list) {
  for (const std::string& entry : list.entries) {
    // Upper case, not empty, no blank at either end; tabs may stay.
    FUZZ_CHECK(!entry.empty());
    FUZZ_CHECK(entry.front() != ' ' && entry.back() != ' ');
    for (char c : entry) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));
    // The reader never lets these through.
    FUZZ_CHECK(entry.find('\0') == std::string::npos);
    FUZZ_CHECK(entry.find('\x1a') == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  colvane::ControlSettings settings;
  colvane::Status status = colvane::parse_control_text(text, settings);
  if (!status.ok()) {
    FUZZ_CHECK(status.error == colvane::Error::overflow);
    return 0;
  }
  for (const colvane::KeywordList& list : settings.lists.by_kind) check_list(list);
  FUZZ_CHECK(settings.indent_step >= 0 && settings.indent_step <= 32767);
  const std::string& marker = settings.inline_marker;
  FUZZ_CHECK(marker.empty() || (marker.front() != ' ' && marker.back() != ' '));
  for (char c : marker) FUZZ_CHECK(!(c >= 'a' && c <= 'z'));

  // Loading is a function of the bytes alone.
  colvane::ControlSettings again;
  FUZZ_CHECK(colvane::parse_control_text(text, again).ok());
  for (std::size_t list = 0; list < colvane::kListKinds; ++list) {
    FUZZ_CHECK(again.lists.by_kind[list].entries == settings.lists.by_kind[list].entries);
  }
  FUZZ_CHECK(again.indent_step == settings.indent_step);
  FUZZ_CHECK(again.case_mode == settings.case_mode);
  return 0;
}
