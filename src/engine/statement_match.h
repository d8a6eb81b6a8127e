// Matching a statement, as the statement engine cuts it, against the entries
// of a set: plain entries by their start, patterns with `*` (any text) and `@`
// (one word) by the whole statement, under whole words a word only whole.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ascii.h"
#include "control/capabilities.h"

namespace colvane {

// stands_at once the first byte of `entry` stands at `at`.
bool stands_at_from_first(const Capabilities& caps, std::string_view code, std::size_t at,
                          std::string_view entry);

// Whether `entry` stands at `at` in `code`, letters compared in upper case,
// and, under whole words, not as part of a longer word. Most places differ
// in their first byte: that is told here, inline.
inline bool stands_at(const Capabilities& caps, std::string_view code, std::size_t at,
                      std::string_view entry) {
  if (entry.empty() || at >= code.size() || ascii_upper(code[at]) != entry[0]) return false;
  return stands_at_from_first(caps, code, at, entry);
}

// Whether entry `position` of `set` fits `statement` (normalised as the
// cutter makes it): its start, or all of it for an entry with a wildcard.
bool entry_fits(const Capabilities& caps, const EntrySet& set, std::uint32_t position,
                std::string_view statement);

// first_fit once some entry of `set` may begin as `statement` does.
std::int64_t first_fit_among_candidates(const Capabilities& caps, const EntrySet& set,
                                        std::string_view statement);

// A statement as the matching reads it, found once for all the sets it is
// matched against: the sets that may fit it (sets_that_may_fit), and its
// first sixteen bytes (zeros past its end, byte k in bits 8k to 8k + 7 of
// `start`, and of `more` from byte 8 on), which plain entries' heads are
// compared with in one go.
struct StatementKey {
  std::string_view text;
  std::uint64_t may = 0;
  std::uint64_t start = 0;
  std::uint64_t more = 0;
};


// first_fit_among_candidates for a set whose entries all begin with their
// first byte (no `any_start`), of a statement that is not empty.
//
// Mostly only a few entries begin with the statement's first byte, and
// each is told by its head at once: where it differs first from the
// statement at a byte that is no blank, it cannot fit (past the statement's
// end too, where that byte meets nothing); where it is all of the entry and the statement's start as it
// stands, it fits unless under whole words its last word goes on. Only the
// rest (longer entries, a blank met by another byte) are matched further.
inline std::int64_t first_plain_fit(const Capabilities& caps, const EntrySet& set,
                                    const StatementKey& key) {
  for (std::uint32_t position : set.candidates[static_cast<unsigned char>(key.text[0])]) {
    const EntrySet::Head& head = set.heads[position];
    const std::uint64_t differ = (key.start ^ head.bytes) & head.mask;
    if ((differ & (0 - differ) & head.solid) != 0) continue;
    // (Most entries are eight bytes at most, which the first word holds.)
    std::uint64_t more = 0;
    if (differ == 0 && head.more_mask != 0) {
      more = (key.more ^ head.more) & head.more_mask;
      if ((more & (0 - more) & head.more_solid) != 0) continue;
    }
    if (head.whole && (differ | more) == 0) {
      // (The statement's bytes past its end read as NUL, which no such
      // entry holds: it is no shorter than the entry, whose last byte is
      // the statement's there. The byte after it is read within the
      // statement, and counts only where there is one.)
      const std::size_t size = head.size;
      const std::size_t length = key.text.size();
      const auto last = static_cast<unsigned char>(key.text[size - 1]);
      const auto next = static_cast<unsigned char>(key.text[size - (size == length ? 1 : 0)]);
      const int goes_on = int{caps.whole_words} & int{size < length} &
                          int{caps.word_char[last]} & int{caps.word_char[next]};
      if (goes_on == 0) return position;
      continue;
    }
    if (entry_fits(caps, set, position, key.text)) return position;
  }
  return -1;
}

// first_fit of `set` (bit `bit`) for a statement whose key is `key`.
inline std::int64_t first_fit_of(const Capabilities& caps, std::uint64_t bit,
                                 const EntrySet& set, const StatementKey& key) {
  if ((key.may & bit) == 0) return -1;
  if (!set.any_start.empty()) return first_fit_among_candidates(caps, set, key.text);
  return first_plain_fit(caps, set, key);
}

// Position of the first entry of `set` that fits `statement`, or -1. Most
// statements begin with a byte that no entry of a set begins with, or end
// with one that none of its patterns ends with: that is told here, inline,
// before any matching.
inline std::int64_t first_fit(const Capabilities& caps, const EntrySet& set,
                              std::string_view statement) {
  if (statement.empty()) return -1;
  if (set.any_start.empty() && set.candidates[static_cast<unsigned char>(statement[0])].empty()) {
    return -1;
  }
  if (!set.may_end[static_cast<unsigned char>(statement.back())]) return -1;
  return first_fit_among_candidates(caps, set, statement);
}

// The sets (SetBit) that some entry of may fit `statement`, by its first
// and last bytes: first_fit of any other is -1.
inline std::uint64_t sets_that_may_fit(const Capabilities& caps, std::string_view statement) {
  if (statement.empty()) return 0;
  return caps.sets_by_first[static_cast<unsigned char>(statement.front())] &
         caps.sets_by_last[static_cast<unsigned char>(statement.back())];
}

// The key of `statement`. (Inline: each statement that may change a
// structure is asked once.)
inline StatementKey statement_key(const Capabilities& caps, std::string_view statement) {
  StatementKey key;
  key.text = statement;
  const std::size_t size = statement.size();
  if (size == 0) return key;
  key.may = sets_that_may_fit(caps, statement);
  // The first eight bytes: loads of fixed sizes, which overlap on a shorter
  // statement, in place of a call to copy a few bytes.
  const char* at = statement.data();
  if constexpr (std::endian::native == std::endian::little) {
    if (size >= 16) {
      std::memcpy(&key.start, at, 8);
      std::memcpy(&key.more, at + 8, 8);
      return key;
    }
    if (size >= 8) {
      // (Bytes 8 on are the last eight's top ones.)
      std::memcpy(&key.start, at, 8);
      std::uint64_t last = 0;
      std::memcpy(&last, at + size - 8, 8);
      key.more = size == 8 ? 0 : last >> (8 * (16 - size));
      return key;
    }
    if (size >= 4) {
      std::uint32_t low = 0, high = 0;
      std::memcpy(&low, at, 4);
      std::memcpy(&high, at + size - 4, 4);
      key.start = std::uint64_t{low} | std::uint64_t{high} << (8 * (size - 4));
      return key;
    }
  }
  for (std::size_t k = 0; k < size && k < 16; ++k) {
    (k < 8 ? key.start : key.more) |= std::uint64_t{static_cast<unsigned char>(at[k])}
                                      << (8 * (k % 8));
  }
  return key;
}

// statement_key of a statement that is not empty and has sixteen bytes
// to read from its start (a cut's, whose text has room past it): both
// words are read whole and the bytes past its end cleared, so that no
// branch asks its size, which is random from line to line.
inline StatementKey statement_key_with_room(const Capabilities& caps,
                                            std::string_view statement) {
  if constexpr (std::endian::native != std::endian::little) {
    return statement_key(caps, statement);
  }
  StatementKey key;
  key.text = statement;
  key.may = sets_that_may_fit(caps, statement);
  const std::size_t size = statement.size();
#if defined(__SSE2__)
  // (The bytes that count are masked by a window into a row of sixteen
  // ones and sixteen zeros, placed by the size without a branch.)
  alignas(16) static constexpr unsigned char kCounted[32] = {
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::size_t counted = size < 16 ? size : 16;
  const __m128i bytes = _mm_and_si128(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(statement.data())),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCounted + 16 - counted)));
  key.start = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
  key.more = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)));
#else
  // (The bytes in each word, found in arithmetic, where a compiler may
  // make std::min a branch; two shifts of half each, as a word of no bytes
  // would shift by 64.)
  auto at_most = [size](std::size_t most) {
    return most + ((size - most) & (0 - std::size_t{size < most}));
  };
  const std::size_t low = at_most(8);
  const std::size_t high = at_most(16) - low;
  auto bytes = [](std::size_t count) {
    return ~std::uint64_t{0} >> (32 - 4 * count) >> (32 - 4 * count);
  };
  std::memcpy(&key.start, statement.data(), 8);
  std::memcpy(&key.more, statement.data() + 8, 8);
  key.start &= bytes(low);
  key.more &= bytes(high);
#endif
  return key;
}

// first_fit of `set` (bit `bit`) for a statement whose sets_that_may_fit
// is `may`.
// Where the set's one entry is a star and then plain text (EntrySet::
// lone_star_tail), a statement of eight bytes or more that ends in that
// text as it stands, not as the end of a longer word, is told inline by
// its last eight bytes (as star_tail_fits finds it first); any other is
// matched in full.
inline std::int64_t first_fit_among(const Capabilities& caps, std::uint64_t may,
                                    std::uint64_t bit, const EntrySet& set,
                                    std::string_view statement) {
  if ((may & bit) == 0) return -1;
  if constexpr (std::endian::native == std::endian::little) {
    const std::size_t size = statement.size();
    if (set.lone_star_tail >= 0 && size >= 8) {
      std::uint64_t last = 0;
      std::memcpy(&last, statement.data() + size - 8, 8);
      if (((last ^ set.tail_word) & set.tail_mask) == 0) {
        const std::size_t at = size - set.tail_size;
        const auto first = static_cast<unsigned char>(statement[at]);
        const auto before = static_cast<unsigned char>(statement[at - (at > 0 ? 1 : 0)]);
        if (!(caps.whole_words && caps.word_char[first] && at > 0 && caps.word_char[before])) {
          return set.lone_star_tail;
        }
      }
    }
  }
  return first_fit_among_candidates(caps, set, statement);
}

// Whether `statement` ends with one of `endings` (its last characters).
bool ends_with_any(const std::vector<std::string>& endings, std::string_view statement);

// ends_with_any of the continuation marks, told at once by the last byte
// for most statements.
inline bool ends_with_continuation(const Capabilities& caps, std::string_view statement) {
  if (!caps.continuation_empty && !statement.empty() &&
      !caps.continuation_last[static_cast<unsigned char>(statement.back())]) {
    return false;
  }
  return ends_with_any(caps.continuation, statement);
}

}  // namespace colvane
