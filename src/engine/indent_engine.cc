#include "engine/indent_engine.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/case_convert.h"
#include "engine/statement_engine.h"

namespace colvane {

namespace {

#if defined(__SSE2__)
// Which of the 16 bytes at `text` are blanks, one bit each.
std::uint32_t blanks_at(const char* text) {
  __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
  return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))));
}
#endif

// Leading blanks, counted 32 at a time where the machine has SSE2 and eight
// at a time elsewhere: indented code starts with many, and one look at a
// whole indentation is cheaper than a loop over its blanks.
std::size_t leading_blanks(std::string_view line) {
  const char* text = line.data();
  const std::size_t size = line.size();
  std::size_t first = 0;
#if defined(__SSE2__)
  for (; first + 32 <= size; first += 32) {
    std::uint32_t bits = blanks_at(text + first) | blanks_at(text + first + 16) << 16;
    if (bits != 0xFFFFFFFF) return first + static_cast<std::size_t>(std::countr_one(bits));
  }
  if (first + 16 <= size) {
    std::uint32_t bits = blanks_at(text + first);
    if (bits != 0xFFFF) return first + static_cast<std::size_t>(std::countr_one(bits));
    first += 16;
  }
#endif
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  for (; first + 8 <= size; first += 8) {
    std::uint64_t word;
    std::memcpy(&word, text + first, 8);
    if (std::uint64_t other = word ^ kBlanks; other != 0) {
      int bits = std::endian::native == std::endian::little ? std::countr_zero(other)
                                                            : std::countl_zero(other);
      return first + static_cast<std::size_t>(bits / 8);
    }
  }
  while (first < size && text[first] == ' ') ++first;
  return first;
}

// The same for a padded line: whole blocks of 32, the last one past the end
// of the line, where an exact length would take a different way for every
// length of line.
std::size_t leading_blanks_padded(std::string_view line) {
  static_assert(kLinePadding >= 32);
#if defined(__SSE2__)
  const char* text = line.data();
  std::size_t first = 0;
  for (;;) {
    std::uint32_t bits = blanks_at(text + first) | blanks_at(text + first + 16) << 16;
    if (bits != 0xFFFFFFFF) {
      first += static_cast<std::size_t>(std::countr_one(bits));
      break;
    }
    first += 32;
    if (first >= line.size()) break;
  }
  return std::min(first, line.size());
#else
  return leading_blanks(line);
#endif
}

void closing_scans(IndentState& state, const ControlSettings& settings, StructureStack& stack,
                   Diagnostics& diagnostics, const KeywordMatches& found) {
  const std::int64_t step = settings.indent_step;
  if (found[ListKind::outdent] >= 0) {
    state.indent_width -= step;
    close_structure(stack, settings, static_cast<std::size_t>(found[ListKind::outdent]),
                    state.line_number, diagnostics);
  }
  state.in_out_pending = false;
  if (found[ListKind::in_out] >= 0) {
    state.indent_width -= step;
    state.in_out_pending = true;
  }
  if (settings.comment_placement == CommentPlacement::out && found[ListKind::comment] >= 0) {
    state.saved_width = state.indent_width;
    state.indent_width = 0;
    state.comment_out_pending = true;
  }
}

void opening_scans(IndentState& state, const ControlSettings& settings, StructureStack& stack,
                   const KeywordMatches& found) {
  if (state.comment_out_pending) {
    state.indent_width = state.saved_width;
    state.comment_out_pending = false;
  }
  if (state.in_out_pending) state.indent_width += settings.indent_step;
  if (found[ListKind::indent] >= 0) {
    state.indent_width += settings.indent_step;
    open_structure(stack, static_cast<std::size_t>(found[ListKind::indent]), state.line_number);
  }
}

// Whether a comment entry begins the line as it will be written. With
// blanks in front only an entry that begins with a blank could, and there is
// none (KeywordList).
bool comment_line(std::size_t blanks, const KeywordMatches& found) {
  return blanks == 0 && found[ListKind::comment] >= 0;
}

}  // namespace

std::size_t count_leading_blanks(std::string_view line, bool padded) {
  return padded ? leading_blanks_padded(line) : leading_blanks(line);
}

std::size_t begin_indented_line(IndentState& state, const ControlSettings& settings,
                                StructureStack& stack, Diagnostics& diagnostics,
                                const KeywordMatches& found) {
  ++state.line_number;
  if (state.active) closing_scans(state, settings, stack, diagnostics, found);
  if (found[ListKind::ondent] >= 0) {
    state.indent_width = state.saved_width;
    state.active = true;
  }
  return state.indent_width > 0 ? static_cast<std::size_t>(state.indent_width) : 0;
}

void end_indented_line(IndentState& state, const ControlSettings& settings,
                       StructureStack& stack, const KeywordMatches& found) {
  if (state.active) opening_scans(state, settings, stack, found);
  if (found[ListKind::offdent] >= 0) {
    state.saved_width = state.indent_width;
    state.active = false;
    state.indent_width = 0;
  }
}

IndentedLine indent_line(IndentState& state, const ControlSettings& settings,
                         StructureStack& stack, Diagnostics& diagnostics, std::string_view line) {
  if (uses_capabilities(settings)) [[unlikely]] {
    return indent_statements(state, settings, stack, diagnostics, line);
  }
  const bool padded = state.padded_lines;
  std::string_view trimmed = line.substr(count_leading_blanks(line, padded));
  // Every scan below looks at the same text, so one lookup serves them all.
  KeywordMatches found;
  find_entries(settings.index, trimmed, found, padded);

  IndentedLine result;
  result.blanks = begin_indented_line(state, settings, stack, diagnostics, found);
  result.text = trimmed;
  if (settings.case_mode != CaseMode::none) {
    // Room for the converter's scratch past the line, and for the padding
    // that a caller may read past the text.
    std::size_t length = result.blanks + trimmed.size();
    std::size_t room = length + std::max(kConvertSlack, kLinePadding);
    if (state.converted.size() < room) state.converted.resize(room);
    convert_case_into(settings, result.blanks, trimmed, comment_line(result.blanks, found), padded,
                      state.converted.data(), state.line_number, diagnostics);
    result.text = std::string_view(state.converted.data(), length);
    result.blanks = 0;
  }
  end_indented_line(state, settings, stack, found);
  return result;
}

bool take_held_line(IndentState& state, const ControlSettings& settings,
                    Diagnostics& diagnostics, IndentedLine& out) {
  if (state.release_width < 0) return false;
  return take_held_statement_line(state, settings, diagnostics, out);
}

void finish_file(IndentState& state, const ControlSettings& settings, StructureStack& stack,
                 Diagnostics& diagnostics) {
  if (uses_capabilities(settings)) close_sibling_levels(state, settings, stack, diagnostics);
}

}  // namespace colvane
