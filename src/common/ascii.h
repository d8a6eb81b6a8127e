// ASCII-only case mapping and the keyword prefix test. Only the letters a-z
// and A-Z ever change; bytes 128-255 pass unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace colvane {

namespace detail {
constexpr std::array<unsigned char, 256> make_table(bool upper) {
  std::array<unsigned char, 256> table{};
  for (std::size_t c = 0; c < 256; ++c) {
    table[c] = static_cast<unsigned char>(c);
    if (upper && c >= 'a' && c <= 'z') table[c] = static_cast<unsigned char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') table[c] = static_cast<unsigned char>(c + 32);
  }
  return table;
}
inline constexpr std::array<unsigned char, 256> upper_table = make_table(true);
inline constexpr std::array<unsigned char, 256> lower_table = make_table(false);
}  // namespace detail

inline char ascii_upper(char c) {
  return static_cast<char>(detail::upper_table[static_cast<unsigned char>(c)]);
}
inline char ascii_lower(char c) {
  return static_cast<char>(detail::lower_table[static_cast<unsigned char>(c)]);
}

// Eight bytes at once, in whatever order they were loaded: the letters a-z
// among them upper-cased, every other byte as it was.
inline std::uint64_t ascii_upper_word(std::uint64_t bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::uint64_t low7 = bytes & ~kHighBits;
  std::uint64_t from_a = low7 + 0x1F1F1F1F1F1F1F1FULL;   // high bit set from 'a' (0x61) up
  std::uint64_t past_z = low7 + 0x0505050505050505ULL;   // high bit set from '{' (0x7B) up
  std::uint64_t lower = from_a & ~past_z & ~bytes & kHighBits;
  return bytes ^ (lower >> 2);  // 0x80 >> 2 is the case bit 0x20
}

void upper_in_place(char* text, std::size_t length);
void lower_in_place(char* text, std::size_t length);
std::string ascii_upper(std::string_view text);

// `name` as it may be shown on a terminal: the control bytes 0-31 and 127,
// and the C1 controls (U+0080-U+009F in UTF-8, or a byte 128-159 that is
// no part of a UTF-8 sequence) each become one "?"; every other byte stays.
std::string printable_name(std::string_view name);

// True when `line` is at least as long as `entry` and its first characters,
// upper-cased, equal `entry` byte for byte. `entry` is upper case already.
inline bool begins_with_entry(std::string_view line, std::string_view entry) {
  if (line.size() < entry.size()) return false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    if (ascii_upper(line[i]) != entry[i]) return false;
  }
  return true;
}

}  // namespace colvane
