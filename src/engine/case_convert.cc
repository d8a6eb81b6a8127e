#include "engine/case_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ascii.h"
#include "common/number_format.h"

namespace colvane {

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

// Every byte of a converted line passes through here once, so it goes in
// blocks of 16 where the machine has SSE2. The line has been copied to a
// buffer with room after it, so that the last block may run past its end:
// the bytes there are scratch, and only the quotes within the line count.
#if defined(__SSE2__)

std::uint32_t quote_bits(const char* text) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  __m128i quotes = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('"')),
                                _mm_cmpeq_epi8(block, _mm_set1_epi8('\'')));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(quotes));
}

// Converts `length` bytes at `text` in place to the case mode's case; true
// when a quote character is among them. The 16 bytes after them are scratch.
bool convert_in_blocks(char* text, std::size_t length, bool upper) {
  // Signed comparisons: bytes 128 to 255 are negative and never letters.
  const __m128i above = _mm_set1_epi8(upper ? 'a' - 1 : 'A' - 1);
  const __m128i below = _mm_set1_epi8(upper ? 'z' + 1 : 'Z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  const __m128i double_quote = _mm_set1_epi8('"');
  const __m128i apostrophe = _mm_set1_epi8('\'');
  // The last block may run past the line: NULs there are no quotes.
  std::memset(text + length, 0, 16);
  __m128i quotes = _mm_setzero_si128();
  for (std::size_t at = 0; at < length; at += 16) {
    auto* place = reinterpret_cast<__m128i*>(text + at);
    __m128i block = _mm_loadu_si128(place);
    __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(block, above), _mm_cmplt_epi8(block, below));
    quotes = _mm_or_si128(quotes, _mm_or_si128(_mm_cmpeq_epi8(block, double_quote),
                                               _mm_cmpeq_epi8(block, apostrophe)));
    _mm_storeu_si128(place, _mm_xor_si128(block, _mm_and_si128(letters, case_bit)));
  }
  return _mm_movemask_epi8(quotes) != 0;
}

// The same from `from` to `to`, for a padded `from`: no copy first, but the
// quotes past the end must be left out.
bool convert_copy_in_blocks(const char* from, char* to, std::size_t length, bool upper) {
  static_assert(kLinePadding >= 16);
  const __m128i above = _mm_set1_epi8(upper ? 'a' - 1 : 'A' - 1);
  const __m128i below = _mm_set1_epi8(upper ? 'z' + 1 : 'Z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  std::uint32_t quotes = 0;
  for (std::size_t at = 0; at < length; at += 16) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at));
    __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(block, above), _mm_cmplt_epi8(block, below));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                     _mm_xor_si128(block, _mm_and_si128(letters, case_bit)));
    std::size_t left = std::min<std::size_t>(length - at, 16);
    quotes |= quote_bits(from + at) & (0xFFFFu >> (16 - left));
  }
  return quotes != 0;
}

// Position of the first quote character in [from, limit), or `limit`.
std::size_t find_quote(const char* text, std::size_t from, std::size_t limit) {
  for (; from + 16 <= limit; from += 16) {
    if (std::uint32_t bits = quote_bits(text + from)) {
      return from + static_cast<std::size_t>(std::countr_zero(bits));
    }
  }
  if (from < limit && limit >= 16) {
    std::size_t base = limit - 16;
    std::uint32_t bits = quote_bits(text + base) >> (from - base);
    return bits != 0 ? from + static_cast<std::size_t>(std::countr_zero(bits)) : limit;
  }
  while (from < limit && !is_quote(text[from])) ++from;
  return from;
}

#else

bool convert_in_blocks(char* text, std::size_t length, bool upper) {
  const auto& table = upper ? detail::upper_table : detail::lower_table;
  bool quote = false;
  for (std::size_t i = 0; i < length; ++i) {
    quote = quote || is_quote(text[i]);
    text[i] = static_cast<char>(table[static_cast<unsigned char>(text[i])]);
  }
  return quote;
}

std::size_t find_quote(const char* text, std::size_t from, std::size_t limit) {
  while (from < limit && !is_quote(text[from])) ++from;
  return from;
}

bool convert_copy_in_blocks(const char* from, char* to, std::size_t length, bool upper) {
  std::memcpy(to, from, length);
  return convert_in_blocks(to, length, upper);
}

#endif

// `to` holds all of `from` converted. Puts back the bytes that keep their
// case: the quoted stretches before `limit`, and everything from `limit` on.
// True when the line ends inside quotes. (The quote characters themselves
// have no case, so it does not matter to which side they go.)
bool restore_unconverted(const char* from, char* to, std::size_t length, std::size_t limit) {
  bool inside = false;
  std::size_t opened = 0;
  for (std::size_t at = find_quote(from, 0, limit); at < limit;
       at = find_quote(from, at + 1, limit)) {
    if (inside) {
      std::memcpy(to + opened, from + opened, at - opened);
    } else {
      opened = at + 1;
    }
    inside = !inside;
  }
  if (inside) std::memcpy(to + opened, from + opened, limit - opened);
  std::memcpy(to + limit, from + limit, length - limit);
  return inside;
}

}  // namespace

void convert_case_into(const ControlSettings& settings, std::size_t blanks, std::string_view text,
                       bool comment_line, bool padded, char* out, std::int64_t line_number,
                       Diagnostics& diagnostics) {
  static_assert(kConvertSlack >= 64);
  // A marker never begins within the blanks, since it does not begin with one.
  const std::string& marker = settings.inline_marker;
  // The indentation, as a whole block when it fits in the slack: fixed-size
  // stores, where an exact count would vary from line to line.
  if (blanks <= 64) {
    std::memset(out, ' ', 64);
  } else {
    std::memset(out, ' ', blanks);
  }
  char* to = out + blanks;
  const bool upper = settings.case_mode == CaseMode::upper;
  if (comment_line) {
    std::memcpy(to, text.data(), text.size());
    return;
  }
  bool quoted = padded ? convert_copy_in_blocks(text.data(), to, text.size(), upper) : [&] {
    std::memcpy(to, text.data(), text.size());
    return convert_in_blocks(to, text.size(), upper);
  }();
  if (!quoted) return;
  std::size_t limit = text.size();
  if (!marker.empty()) limit = std::min(text.find(marker), limit);
  if (restore_unconverted(text.data(), to, text.size(), limit)) {
    report_unbalanced_quotes(diagnostics, line_number);
  }
}

void report_unbalanced_quotes(Diagnostics& diagnostics, std::int64_t line_number) {
  report_diagnostic(diagnostics, "Unbalanced Quotes in line " + format_number(line_number), true,
                    line_number);
}

}  // namespace colvane
