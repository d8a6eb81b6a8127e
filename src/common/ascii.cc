/*
 * Maps case over whole buffers through the per-character tables, and makes a name printable by
 * walking it one UTF-8 sequence or stray byte at a time.
 */
#include "common/ascii.h"

namespace colvane {

void upper_in_place(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = ascii_upper(text[i]);
}

void lower_in_place(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = ascii_lower(text[i]);
}

std::string ascii_upper(std::string_view text) {
  std::string result(text);
  upper_in_place(result.data(), result.size());
  return result;
}

namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0.
std::size_t utf8_length(std::string_view text) {
  auto lead = static_cast<unsigned char>(text[0]);
  // A lead of F5 or above also gets 3 here, so the next line has to reject it.
  std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (lead >= 0xF5 || length == 0 || text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    auto next = static_cast<unsigned char>(text[i]);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string printable_name(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  while (!name.empty()) {
    auto c = static_cast<unsigned char>(name[0]);
    std::size_t length = c >= 0x80 ? utf8_length(name) : 1;
    // C2 9B is U+009B and becomes a single "?" for both bytes; C2 A0 lies past the range and
    // stays.
    bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(name[1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1 || (length == 0 && c <= 0x9F)) {
      shown += '?';
      length = length == 0 ? 1 : length;
    } else {
      // A stray byte such as E9 has length 0 and must count as 1, or remove_prefix would take
      // nothing and the loop would never end.
      length = length == 0 ? 1 : length;
      shown.append(name.substr(0, length));
    }
    name.remove_prefix(length);
  }
  return shown;
}

}  // namespace colvane
