#include "engine/statements.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "common/ascii.h"

namespace colvane {

namespace {

// The room past the code that a padded one-statement cut leaves in its text
// for the blocks that a cut of the next line writes: a vector way writes
// whole blocks of up to 32 bytes, two at a time for a statement with strings.
constexpr std::size_t kBlockRoom = 64;

// Writes a line's statements into `out.text`, which is grown once to the
// line's length (the normalised text is never longer than the code) and
// never shrunk, so that a line costs no allocation and no clearing.
struct Builder {
  SplitLine& out;
  char* text = nullptr;
  std::uint32_t length = 0;
  std::uint32_t begin = 0;
  Builder(SplitLine& line, std::size_t room) : out(line) {
    if (out.text.size() < room) out.text.resize(room);
    text = out.text.data();
  }
  void blank() {
    if (length > begin && text[length - 1] != ' ') text[length++] = ' ';
  }
  void add(char c) { text[length++] = ascii_upper(c); }
  bool empty() const { return length == begin; }
  void finish() {
    while (length > begin && text[length - 1] == ' ') --length;
    if (!empty()) out.statements.push_back(SplitLine::Range{begin, length});
    begin = length;
  }
};

// Adds the string whose quote stands at `i` as its quotes alone, so that no
// word inside it is seen, and leaves `i` past it; false when the line ends
// inside it.
bool add_string(std::string_view code, std::size_t& i, Builder& builder) {
  const char quote = code[i];
  const std::size_t end = code.find(quote, i + 1);
  builder.add(quote);
  if (end == std::string_view::npos) return false;
  builder.add(quote);
  i = end + 1;
  return true;
}

// Copies the plain bytes and blanks of `code` from `i` on into `builder`,
// up to the first byte that `kind` makes special (or the end), and leaves
// `i` there.
// (Inlined at both cutters: a call would cost more than most runs take.)
[[gnu::always_inline]] inline void copy_plain(const std::array<std::uint8_t, 256>& kind_of,
                                              const std::array<std::uint8_t, 256>& normal,
                                              std::string_view code, std::size_t& i,
                                              Builder& builder) {
  const char* from = code.data();
  const std::size_t size = code.size();
  char* to = builder.text;
  std::uint32_t length = builder.length;
  // Without a branch on the kind: the byte's normal form is written
  // anyway and kept (the length moves on) for a plain byte, or for a
  // blank after text of this statement. (The text never outgrows the
  // code, so the write stays inside.)
  char last = length > builder.begin ? to[length - 1] : ' ';
  while (i < size) {
    const unsigned char b = static_cast<unsigned char>(from[i]);
    const std::uint8_t kind = kind_of[b];
    if (kind == kSpecialByte) break;
    const char c = static_cast<char>(normal[b]);
    to[length] = c;
    length += static_cast<std::uint32_t>((kind == kPlainByte) | (last != ' '));
    last = c;  // (a blank not kept follows a blank)
    ++i;
  }
  builder.length = length;
}

bool comment_starts(const Capabilities& caps, std::string_view code, std::size_t at) {
  for (const std::string& entry : caps.comment.entries) {
    if (stands_at(caps, code, at, entry)) return true;
  }
  return false;
}

int block_opening(const Capabilities& caps, std::string_view code, std::size_t at) {
  for (std::size_t k = 0; k < caps.blocks.size(); ++k) {
    if (stands_at(caps, code, at, caps.blocks[k].open)) return static_cast<int>(k);
  }
  return -1;
}

bool separator_at(const Capabilities& caps, std::string_view code, std::size_t at,
                  std::size_t& length) {
  // (A separator that is a word, such as THEN, cuts only as a whole word
  // under <WORDS>.)
  for (const std::string& separator : caps.separators) {
    if (stands_at(caps, code, at, separator)) {
      length = separator.size();
      return true;
    }
  }
  return false;
}

// Cuts each statement of `out` before every word of <CUTBEFORE> in it but
// the first, so that a statement holding two structure words (Pascal's
// begin if x then begin y) opens and closes for each.
void cut_before_words(const Capabilities& caps, SplitLine& out) {
  thread_local std::vector<SplitLine::Range> cut;
  cut.clear();
  for (const SplitLine::Range& range : out.statements) {
    const std::string_view statement =
        std::string_view(out.text).substr(range.begin, range.end - range.begin);
    std::uint32_t begin = range.begin;
    bool seen = false;
    for (std::size_t at = 0; at < statement.size(); ++at) {
      std::size_t length = 0;
      for (const std::string& word : caps.cut_before) {
        if (stands_at(caps, statement, at, word)) length = word.size();
      }
      if (length == 0) continue;
      auto end = static_cast<std::uint32_t>(range.begin + at);
      if (seen) {
        // (The text before a word is a blank at most: normalised blanks
        // are single.)
        std::uint32_t last = end;
        while (last > begin && out.text[last - 1] == ' ') --last;
        if (last > begin) cut.push_back(SplitLine::Range{begin, last});
        begin = end;
      }
      seen = true;
      at += length - 1;
    }
    cut.push_back(SplitLine::Range{begin, range.end});
  }
  out.statements.swap(cut);
}

void split_at_separators(const Capabilities& caps, std::string_view inline_marker,
                         std::string_view code, int& block, SplitLine& out);

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Whether a <CUTBEFORE> word beginning with the byte at `i` of `code` (its
// statement begun at `b`) may stand there: as the cut text has it, with the
// byte before in upper case and a tab a blank.
bool may_begin_cut_word(const Capabilities& caps, std::string_view code, std::size_t b,
                        std::size_t i) {
  return !caps.whole_words || i == b ||
         caps.cut_before_anywhere[static_cast<unsigned char>(code[i])] ||
         !caps.word_char[caps.byte_normal[static_cast<unsigned char>(code[i - 1])]];
}

// Whether <CUTBEFORE> word `word`, whose first byte stands at `i` of
// `code` (a line that holds no cut byte) at a place where a word may begin,
// stands there as the cutter sees it: its bytes, letters in upper case, and
// under whole words not followed by a word character.
//
// The cut text of a line without cut bytes is its code, upper-cased, with
// blank runs made one blank and strings their quotes alone, ended at the
// inline marker: a stretch of it free of blanks and stop bytes is the
// code's own bytes at the same place. So a word free of them (one that is
// not `cut_before_unsure`) stands in the cut text only where its bytes
// stand in the code, and is followed by a word character there only where
// the code's next byte is one that stays so (no blank, no stop byte).
bool cut_word_stands(const Capabilities& caps, std::string_view code, std::size_t i,
                     std::string_view word) {
  if (!begins_with_entry(code.substr(i), word)) return false;
  const std::size_t after = i + word.size();
  if (!caps.whole_words || after == code.size() ||
      !caps.word_char[static_cast<unsigned char>(word.back())]) {
    return true;
  }
  const auto next = static_cast<unsigned char>(code[after]);
  return is_blank(code[after]) || caps.stop_byte[next] ||
         !caps.word_char[caps.byte_normal[next]];
}

// Whether some <CUTBEFORE> word stands at `i` of `code`, where one may
// begin. (Out of line: the compare of the words keeps registers that the
// quick answers of cut_word_at need not save.)
[[gnu::noinline]] bool cut_word_stands_at(const Capabilities& caps, std::string_view code,
                                          std::size_t i) {
  const char first = ascii_upper(code[i]);
  for (const std::string& word : caps.cut_before) {
    if (!word.empty() && word[0] == first && cut_word_stands(caps, code, i, word)) return true;
  }
  return false;
}

// Whether some <CUTBEFORE> word may stand at `i` of `code` (its statement
// begun at `b`), a byte that begins one. (Asked only on lines with two or
// more such bytes, so a word is compared only where one may begin; most of
// those bytes begin no word, which is told inline.)
inline bool cut_word_at(const Capabilities& caps, std::string_view code, std::size_t b,
                        std::size_t i) {
  if (caps.cut_before_unsure[static_cast<unsigned char>(code[i])]) return true;
  if (!may_begin_cut_word(caps, code, b, i)) return false;
  return cut_word_stands_at(caps, code, i);
}

// The glance reads the code once, 64 bytes at a time, as bit masks: the
// bytes that may begin a separator or a block-comment opener (any one of
// them sends the line to the cutter), the stop bytes (quotes and the inline
// marker's first byte: the double quote apart from the others), and the
// first bytes of <CUTBEFORE> words. Most lines are shorter than 64 bytes,
// so the loop mostly runs once and its end costs no guess.
//
// The stop bits tell where the one statement ends: at the inline marker
// outside strings, or after the quote of a string left open. Where the
// marker is ' alone, so that strings open with " alone, that is told from
// the masks without a branch: the bytes inside strings are those after an
// odd count of double quotes. Elsewhere the stop bits are walked in order.
// Most lines hold at most one <CUTBEFORE> first byte, which cuts nothing:
// only two or more are looked at further, each where it stands, and counted
// only where a word may stand there as the cutter would see it.
struct GlanceMasks {
  std::uint64_t cut = 0;
  std::uint64_t double_quote = 0;  // the first stop byte
  std::uint64_t other_stops = 0;
  std::uint64_t words = 0;
};

// Bit k of the answer: whether bits 0 to k of `bits` hold an odd count.
inline std::uint64_t odd_prefix(std::uint64_t bits) {
  bits ^= bits << 1;
  bits ^= bits << 2;
  bits ^= bits << 4;
  bits ^= bits << 8;
  bits ^= bits << 16;
  return bits ^ bits << 32;
}

// The place of the highest bit set in `bits`, which holds one. (One
// instruction, where the count of leading zeros would ask for a test of
// none first.)
inline std::size_t highest_bit(std::uint64_t bits) {
  return 63 ^ static_cast<unsigned>(__builtin_clzll(bits));
}

// The place of the lowest bit set in `bits`, which holds one.
inline std::size_t lowest_bit(std::uint64_t bits) {
  return static_cast<unsigned>(__builtin_ctzll(bits));
}

struct GlanceScan {
  const Capabilities& caps;
  std::string_view inline_marker;
  std::string_view code;
  std::size_t b;   // the statement's first byte
  bool want_last;  // whether the statement's end is wanted
  char quote = 0;  // the quote of the string the walk is in, or 0
  std::size_t quote_at = 0;  // where that string opened
  std::size_t end = std::string_view::npos;
  int cut_words = 0;  // places where a <CUTBEFORE> word may begin, up to two
  // A reading's single <CUTBEFORE> bit (of the 64 bytes from `held_at`)
  // not yet looked at: alone it counts for nothing, so it is looked at only
  // once another follows.
  std::uint64_t held_words = 0;
  std::size_t held_at = 0;

  // Takes the masks of the 64 bytes from `i` (only bits of the code set);
  // `last`: no code follows. True at a cut byte, which ends the glance.
  [[gnu::always_inline]] bool take(std::size_t i, const GlanceMasks& m, bool last) {
    if (m.cut != 0) return true;
    // (Bytes without stop bits change nothing of where the statement ends.)
    if (want_last && (m.double_quote | m.other_stops) != 0) {
      if (caps.glance_marker_quote) {
        take_strings(i, m);
      } else {
        take_stops(i, m.double_quote | m.other_stops);
      }
    }
    if (cut_words < 2 && m.words != 0) {
      if (held_words == 0 && cut_words == 0 && !last && (m.words & (m.words - 1)) == 0) {
        held_words = m.words;
        held_at = i;
      } else {
        if (held_words != 0) {
          take_words(held_at, held_words);
          held_words = 0;
        }
        // (On a longer line a single one may be the first of two.)
        if (std::popcount(m.words) >= (last ? 2 - cut_words : 1)) take_words(i, m.words);
      }
    }
    return false;
  }

  // The stop bits where the marker is ' alone: the double quotes open and
  // close strings, and the first other quote outside them ends the code.
  [[gnu::always_inline]] void take_strings(std::size_t i, const GlanceMasks& m) {
    const std::uint64_t quotes = m.double_quote;
    const std::uint64_t inside = odd_prefix(quotes) ^ (quote != 0 ? ~std::uint64_t{0} : 0);
    const std::uint64_t outside = m.other_stops & ~inside;
    const std::size_t found =
        outside != 0 ? i + static_cast<std::size_t>(std::countr_zero(outside)) : end;
    end = end == std::string_view::npos ? found : end;
    quote_at = quotes != 0 ? i + 63 - static_cast<std::size_t>(std::countl_zero(quotes)) : quote_at;
    quote = static_cast<char>(quote ^ (std::popcount(quotes) & 1));
  }

  [[gnu::noinline]] void take_stops(std::size_t i, std::uint64_t stop) {
    for (; stop != 0 && end == std::string_view::npos; stop &= stop - 1) {
      take_stop(i + static_cast<std::size_t>(std::countr_zero(stop)));
    }
  }

  void take_stop(std::size_t at) {
    const char c = code[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
      return;
    }
    if (!inline_marker.empty() && begins_with_entry(code.substr(at), inline_marker)) {
      end = at;
    } else if (c == '"' || c == '\'') {
      quote = c;
      quote_at = at;
    }
  }

  [[gnu::noinline]] void take_words(std::size_t i, std::uint64_t words) {
    for (; words != 0 && cut_words < 2; words &= words - 1) {
      const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(words));
      if (at >= b && cut_word_at(caps, code, b, at)) ++cut_words;
    }
  }

  // Where the statement ends, once all the code is taken.
  std::size_t statement_end() const {
    if (end != std::string_view::npos) return end;
    return quote != 0 ? quote_at + 1 : code.size();
  }
};

// The 64 bytes of the code from `i` on, read whole: the code itself where
// it is padded or goes on that far, else its rest copied into `copy`.
[[gnu::always_inline]] inline const char* glance_chunk(std::string_view code, std::size_t i,
                                                       bool padded, char (&copy)[64]) {
  const std::size_t left = code.size() - i;
  if (padded || left >= 64) return code.data() + i;
  std::memset(copy, 0, sizeof copy);
  return static_cast<const char*>(std::memcpy(copy, code.data() + i, left));
}

// Takes masks `m` of the 64 bytes from `i` into `scan`, without the bits
// past the code. (Made without a branch: past the end of a padded line lie
// the next line's bytes, which would make a branch on them a guess.)
[[gnu::always_inline]] inline bool glance_take(GlanceScan& scan, std::size_t i, GlanceMasks& m) {
  const std::size_t left = scan.code.size() - i;
  const std::uint64_t inside = ~std::uint64_t{0} >> (64 - std::min<std::size_t>(left, 64));
  m.cut &= inside;
  m.double_quote &= inside;
  m.other_stops &= inside;
  m.words &= inside;
  return scan.take(i, m, left <= 64);
}

// The masks of the 64 bytes at `at` a byte at a time (only the first
// `count` looked at, the rest left clear): the way where vectors are
// missing, and the one they are checked against. With `blanks`, the blanks
// too, and the blanks and tabs (`either`).
template <bool blanks>
void masks_plain(const Capabilities& caps, const char* at, std::size_t count, GlanceMasks& m,
                 std::uint64_t& spaces, std::uint64_t& either) {
  const bool words = !caps.cut_before.empty();
  // (Only the bytes of the code, and of those only the few of a class:
  // a short line costs its length alone.)
  for (unsigned k = 0; k < count; ++k) {
    const auto b = static_cast<unsigned char>(at[k]);
    if constexpr (blanks) {
      spaces |= std::uint64_t{b == ' '} << k;
      either |= std::uint64_t{b == ' ' || b == '\t'} << k;
    }
    const std::uint8_t kind = caps.glance_class[b];
    if (kind == 0) continue;
    m.cut |= std::uint64_t{(kind & kGlanceCut) != 0} << k;
    m.double_quote |= std::uint64_t{(kind & kGlanceDoubleQuote) != 0} << k;
    m.other_stops |= std::uint64_t{(kind & kGlanceOtherStop) != 0} << k;
    m.words |= std::uint64_t{words && (kind & kGlanceWord) != 0} << k;
  }
}

bool glance_pass_plain(GlanceScan& scan, bool padded) {
  (void)padded;
  std::uint64_t unused = 0;
  for (std::size_t i = 0; i < scan.code.size(); i += 64) {
    GlanceMasks m;
    masks_plain<false>(scan.caps, scan.code.data() + i,
                       std::min<std::size_t>(scan.code.size() - i, 64), m, unused, unused);
    if (glance_take(scan, i, m)) return true;
  }
  return false;
}

#if defined(__SSE2__)
// The masks of the 64 bytes at `at` sixteen at a time, with `slots`
// compares for the cut and the stop bytes each and `word_slots` for the
// <CUTBEFORE> bytes; with `blanks`, the blanks too, and the blanks and
// tabs (`either`).
template <std::size_t slots, std::size_t word_slots, bool blanks>
[[gnu::always_inline]] inline void masks_16(const Capabilities& caps, const char* at,
                                            GlanceMasks& m, std::uint64_t& spaces,
                                            std::uint64_t& either) {
  const Capabilities::GlanceLane* lanes = caps.glance_lanes.data();
  auto any = [&](__m128i block, std::size_t list, std::size_t from, std::size_t to) {
    __m128i hits = _mm_setzero_si128();
    for (std::size_t k = from; k < to; ++k) {
      const __m128i lane = _mm_load_si128(
          reinterpret_cast<const __m128i*>(lanes[list * kMostGlanceBytes + k].bytes.data()));
      hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, lane));
    }
    return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(hits))};
  };
  // (Bit 5 set where the <CUTBEFORE> lanes hold letters.)
  const __m128i fold =
      _mm_load_si128(reinterpret_cast<const __m128i*>(caps.glance_word_fold.bytes.data()));
  auto bits = [](__m128i hits) {
    return std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(hits))};
  };
#pragma GCC unroll 4
  for (unsigned part = 0; part < 4; ++part) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    m.cut |= any(block, 0, 0, slots) << (16 * part);
    m.double_quote |= any(block, 1, 0, 1) << (16 * part);
    m.other_stops |= any(block, 1, 1, slots) << (16 * part);
    if constexpr (word_slots > 0) {
      m.words |= any(_mm_or_si128(block, fold), 2, 0, word_slots) << (16 * part);
    }
    if constexpr (blanks) {
      const __m128i blank = _mm_cmpeq_epi8(block, _mm_set1_epi8(' '));
      spaces |= bits(blank) << (16 * part);
      either |= bits(_mm_or_si128(blank, _mm_cmpeq_epi8(block, _mm_set1_epi8('\t'))))
                << (16 * part);
    }
  }
}

template <std::size_t slots, std::size_t word_slots>
bool glance_pass_16(GlanceScan& scan, bool padded) {
  std::uint64_t unused = 0;
  for (std::size_t i = 0; i < scan.code.size(); i += 64) {
    char copy[64];
    const char* at = glance_chunk(scan.code, i, padded, copy);
    GlanceMasks m;
    masks_16<slots, word_slots, false>(scan.caps, at, m, unused, unused);
    if (glance_take(scan, i, m)) return true;
  }
  return false;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
#define COLVANE_GLANCE_32 1
// The processors' features that the 32-byte way is made for: AVX2, and the
// bit instructions that every processor with it has beside it (so that a
// mask is counted or cut to a length in one instruction, and the running
// parity of its bits found by one carry-less product).
#define COLVANE_GLANCE_32_TARGET "avx2,bmi,bmi2,popcnt,pclmul"
// The same, 32 bytes at a time, for processors with AVX2.
template <std::size_t slots, std::size_t word_slots, bool blanks>
__attribute__((target("avx2"), always_inline)) inline void masks_32(const Capabilities& caps,
                                                                    const char* at,
                                                                    GlanceMasks& m,
                                                                    std::uint64_t& spaces,
                                                                    std::uint64_t& either) {
  const Capabilities::GlanceLane* lanes = caps.glance_lanes.data();
  // The compares of each mask: list, first and last slot.
  static constexpr std::size_t kCompares[4][3] = {
      {0, 0, slots}, {1, 0, 1}, {1, 1, slots}, {2, 0, word_slots}};
  std::uint64_t found[4] = {0, 0, 0, 0};
  // (Bit 5 set where the <CUTBEFORE> lanes hold letters.)
  const __m256i fold =
      _mm256_load_si256(reinterpret_cast<const __m256i*>(caps.glance_word_fold.bytes.data()));
#pragma GCC unroll 2
  for (unsigned part = 0; part < 2; ++part) {
    const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * part));
#pragma GCC unroll 4
    for (std::size_t mask = 0; mask < 4; ++mask) {
      const std::size_t list = kCompares[mask][0];
      if (kCompares[mask][1] == kCompares[mask][2]) continue;
      const __m256i compared = list == 2 ? _mm256_or_si256(block, fold) : block;
      __m256i hits = _mm256_setzero_si256();
#pragma GCC unroll 6
      for (std::size_t k = kCompares[mask][1]; k < kCompares[mask][2]; ++k) {
        const __m256i lane = _mm256_load_si256(
            reinterpret_cast<const __m256i*>(lanes[list * kMostGlanceBytes + k].bytes.data()));
        hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(compared, lane));
      }
      found[mask] |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hits))}
                     << (32 * part);
    }
    if constexpr (blanks) {
      // (No lambda here: it would not be made for AVX2.)
      const __m256i blank = _mm256_cmpeq_epi8(block, _mm256_set1_epi8(' '));
      const __m256i tab = _mm256_cmpeq_epi8(block, _mm256_set1_epi8('\t'));
      spaces |= std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(blank))}
                << (32 * part);
      either |= std::uint64_t{static_cast<std::uint32_t>(
                    _mm256_movemask_epi8(_mm256_or_si256(blank, tab)))}
                << (32 * part);
    }
  }
  m = GlanceMasks{found[0], found[1], found[2], found[3]};
}

template <std::size_t slots, std::size_t word_slots>
__attribute__((target("avx2"))) bool glance_pass_32(GlanceScan& scan, bool padded) {
  std::uint64_t unused = 0;
  for (std::size_t i = 0; i < scan.code.size(); i += 64) {
    char copy[64];
    const char* at = glance_chunk(scan.code, i, padded, copy);
    GlanceMasks m;
    masks_32<slots, word_slots, false>(scan.caps, at, m, unused, unused);
    if (glance_take(scan, i, m)) return true;
  }
  return false;
}
#endif

using GlancePass = bool (*)(GlanceScan&, bool);

// The glance's answer for `code`, whose statement begins at `b` (no blank,
// no stop byte) and ends at `end` (wanted only with `want_last`), once all
// its code is taken and no cut byte found, with `cut_words` places where a
// <CUTBEFORE> word may begin (up to two).
[[gnu::always_inline]] inline void glance_answer(const Capabilities& caps, std::string_view code,
                                                 std::size_t b, int cut_words, std::size_t end,
                                                 bool want_last, CodeGlance& glance) {
  const auto c = static_cast<unsigned char>(code[b]);
  glance.cut = false;
  // One that a comment entry begins is none, as the cutter finds at its
  // first byte (and nowhere else in code it cannot cut).
  if (caps.special[c] && comment_starts(caps, code, b)) {
    glance.empty = true;
    return;
  }
  if (cut_words >= 2) {
    glance.cut = true;
    return;
  }
  glance.first = caps.byte_normal[c];
  glance.second_known = true;
  if (b + 1 < code.size()) {
    const auto d = static_cast<unsigned char>(code[b + 1]);
    glance.second_known = !is_blank(code[b + 1]) && !caps.stop_byte[d];
    glance.second = glance.second_known ? caps.byte_normal[d] : 0;
    // The third likewise, after a second that is a byte of the code: none
    // at the code's end, else a plain byte as it stands.
    if (glance.second_known) {
      const bool at_end = b + 2 == code.size();
      const unsigned char e = at_end ? 0 : static_cast<unsigned char>(code[b + 2]);
      glance.third_known = at_end || (!is_blank(code[b + 2]) && !caps.stop_byte[e]);
      glance.third = glance.third_known && !at_end ? caps.byte_normal[e] : 0;
    }
  }
  if (want_last) {
    // (The first stop byte lies after `b`, which is none.)
    while (end > b + 1 && is_blank(code[end - 1])) --end;
    glance.last = caps.byte_normal[static_cast<unsigned char>(code[end - 1])];
  }
}

// The glance's answer from `scan` once its pass is done (`cut`: it found a
// cut byte).
[[gnu::always_inline]] inline void glance_answer(const GlanceScan& scan, bool cut,
                                                 CodeGlance& glance) {
  if (cut) return;
  glance_answer(scan.caps, scan.code, scan.b, scan.cut_words,
                scan.want_last ? scan.statement_end() : 0, scan.want_last, glance);
}

// Whether a <CUTBEFORE> word may begin at two or more places of `code`, a
// statement from its first byte, by the word bits `low` and `high` of its
// first 128 bytes. (A plain walk over the bits, which stops at the second:
// no scan's state to set up for the few lines that come here.)
bool two_cut_words_in(const Capabilities& caps, std::string_view code, std::uint64_t low,
                      std::uint64_t high) {
  bool one = false;
  for (std::size_t i = 0; i < 128; i += 64) {
    for (std::uint64_t words = i == 0 ? low : high; words != 0; words &= words - 1) {
      if (!cut_word_at(caps, code, 0, i + lowest_bit(words))) continue;
      if (one) return true;
      one = true;
    }
  }
  return false;
}

// glance_at with the pass given, which is inlined: each way is one
// function, its state in registers.
template <GlancePass pass>
[[gnu::always_inline]] inline void glance_with(const Capabilities& caps,
                                               std::string_view inline_marker,
                                               std::string_view code, bool padded,
                                               bool want_last, CodeGlance& glance) {
  // (The answer goes to the caller's record, never through a returned one:
  // a small record returned is put together in memory byte by byte and read
  // back whole, which stalls the load.)
  glance = CodeGlance{};
  std::size_t b = 0;
  while (b < code.size() && is_blank(code[b])) ++b;
  // (Blanks are no cut bytes: code of blanks alone holds none.)
  if (b == code.size()) {
    glance.cut = false;
    glance.empty = true;
    return;
  }
  // A statement that begins with a quote or the inline marker is cut.
  if (caps.stop_byte[static_cast<unsigned char>(code[b])]) return;
  GlanceScan scan{caps, inline_marker, code, b, want_last};
  const bool cut = pass(scan, padded);
  glance_answer(scan, cut, glance);
}

// The glance at padded code whose first `b` bytes are blanks or tabs:
// glance_with from there.
template <GlancePass pass>
[[gnu::always_inline]] inline void glance_long(const Capabilities& caps, std::string_view inline_marker,
                                   std::string_view code, std::size_t b, bool want_last,
                                   CodeGlance& glance) {
  // The glance's own skip of blanks and tabs, which only tabs that are no
  // indentation take further.
  while (b < code.size() && is_blank(code[b])) ++b;
  if (b >= code.size()) {
    glance.cut = false;
    glance.empty = true;
    return;
  }
  if (caps.stop_byte[static_cast<unsigned char>(code[b])]) return;
  GlanceScan scan{caps, inline_marker, code, b, want_last};
  const bool cut = pass(scan, true);
  glance_answer(scan, cut, glance);
}

// Writes the masks of the 64 bytes at `at` (those of the first `count`
// that count) with the blanks, and the blanks and tabs.
using LineMasks = void (*)(const Capabilities&, const char*, std::size_t, GlanceMasks&,
                           std::uint64_t&, std::uint64_t&);

// glance_at_line with the masks and the pass given, for every line: the
// way of the lines that glance_line_with and glance_two_blocks leave (those
// longer than 128 bytes, or with a stop byte where the marker is not '
// alone, or whose statement begins past the first 64 bytes). The first 64
// bytes are read for the indentation; the text is then glanced at as
// glance_at would.
template <LineMasks masks, GlancePass pass>
[[gnu::always_inline]] inline bool glance_line_general(const Capabilities& caps,
                                                       std::string_view inline_marker,
                                                       std::string_view line, bool want_last,
                                                       LineGlance& glance) {
  const std::size_t size = line.size();
  GlanceMasks m;
  std::uint64_t spaces = 0;
  std::uint64_t either = 0;
  masks(caps, line.data(), std::min<std::size_t>(size, 64), m, spaces, either);
  // (Past the end the bits count as indentation, so that a line of
  // indentation alone is told at once.)
  const std::uint64_t past = size >= 64 ? 0 : ~std::uint64_t{0} << size;
  const std::uint64_t blanks = either | past;
  const auto lead =
      static_cast<std::size_t>(std::countr_one(caps.tab_stop > 0 ? blanks : spaces | past));
  if (lead >= 64 && size > 64) return false;
  glance.lead = std::min(lead, size);
  glance.trimmed = 0;
  glance.code = CodeGlance{};
  glance.glanced = lead < size;
  if (!glance.glanced) return true;
  const std::string_view code = line.substr(lead);
  std::size_t trimmed = code.size();
  while (trimmed > 0 && is_blank(code[trimmed - 1])) --trimmed;
  glance.trimmed = trimmed;
  glance_long<pass>(caps, inline_marker, code,
                    static_cast<std::size_t>(std::countr_one(blanks >> lead)), want_last,
                    glance.code);
  return true;
}

using Glance = void (*)(const Capabilities&, std::string_view, std::string_view, bool, bool,
                        CodeGlance&);

// A function whose signature the compiler keeps as written, which another
// with the same signature may then call as its last step (a jump, its
// arguments still in their registers).
#if defined(__clang__)
#define COLVANE_KEEP_SIGNATURE __attribute__((noinline))
#else
#define COLVANE_KEEP_SIGNATURE __attribute__((noipa))
#endif

// Whether `low` and `high` together hold two or more set bits. (Without a
// count of bits: this code is made for every processor, where a count is a
// call to the library.)
inline bool two_or_more_bits(std::uint64_t low, std::uint64_t high) {
  return ((low & (low - 1)) | (high & (high - 1))) != 0 || (low != 0 && high != 0);
}

// The end of the glance of glance_line_with and glance_two_blocks at a
// statement told as one that changes nothing, `text` on from its first
// byte, where a comment entry may begin it or its word bits `low` and
// `high` (of its first 128 bytes) hold two or more: none where a comment
// entry begins it, else cut where two <CUTBEFORE> words may stand. Out of
// line, its signature kept whole, so that it is reached as a last call: few
// lines come here. (The statement is read from its first byte, which
// follows a blank, no word character, or begins the line: an entry or a
// word stands there as it would at the start of a text.)
COLVANE_KEEP_SIGNATURE bool finish_line_glance(const Capabilities& caps, const char* text,
                                               std::size_t size, std::uint64_t low,
                                               std::uint64_t high, CodeGlance& glance) {
  const std::string_view code(text, size);
  if (caps.special[static_cast<unsigned char>(code[0])] && comment_starts(caps, code, 0)) {
    glance = CodeGlance{};
    glance.cut = false;
    glance.empty = true;
  } else if (two_or_more_bits(low, high) && two_cut_words_in(caps, code, low, high)) {
    glance = CodeGlance{};
  }
  return true;
}

// The bits of `low` and `high` (of 128) from `b` on, moved down to the
// first: bits b+1 and b+2 for the bytes after a statement's first, or word
// bits for finish_line_glance.
inline void bits_from(std::size_t b, std::uint64_t& low, std::uint64_t& high) {
  low = low >> b | (high << 1) << (63 - b);
  high >>= b;
}

#if defined(COLVANE_GLANCE_32)
// low_bits and odd_prefix_of of the 32-byte way, one instruction each
// where the others take several. (Not inlined by force: the flattened
// functions of that way take them in.)
__attribute__((target("bmi2"))) inline std::uint64_t low_bits_32(std::size_t count) {
  return _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

__attribute__((target("pclmul"))) inline std::uint64_t odd_prefix_32(std::uint64_t bits) {
  // (Times all ones without carries: bit k the sum of bits 0 to k.)
  const __m128i product = _mm_clmulepi64_si128(
      _mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0x00);
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(product));
}
#endif

// The bits of a line's first `count` bytes (at most 64), with the bit
// instructions of the 32-byte way where `wide`.
template <bool wide>
[[gnu::always_inline]] inline std::uint64_t low_bits(std::size_t count) {
#if defined(COLVANE_GLANCE_32)
  if constexpr (wide) return low_bits_32(count);
#endif
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// odd_prefix, with the carry-less product of the 32-byte way where `wide`.
template <bool wide>
[[gnu::always_inline]] inline std::uint64_t odd_prefix_of(std::uint64_t bits) {
#if defined(COLVANE_GLANCE_32)
  if constexpr (wide) return odd_prefix_32(bits);
#endif
  return odd_prefix(bits);
}

// glance_at_line with the masks given, inlined as glance_with, for most
// lines: a line of at most 64 bytes is read once, from its first byte: the
// blank and tab bits tell its indentation and where its statement begins,
// and the other masks, in the line's own places, the rest, as GlanceScan
// and glance_answer would for one reading, without a walk and with nothing
// kept across a call (so that this way saves few registers and spills
// none). Whether a line holds strings goes either way from line to line:
// where its statement ends among them is told by bit arithmetic without a
// branch. What it does not tell is handed on whole as a last call: a longer
// line to `longer` (glance_two_blocks), a stop byte where the marker is not
// ' alone to `general` (glance_line_general), and a statement that a
// comment entry may begin or where two <CUTBEFORE> words may stand to
// finish_line_glance.
template <LineMasks masks, LineGlancer longer, LineGlancer general, bool wide>
[[gnu::always_inline]] inline bool glance_line_with(const Capabilities& caps,
                                                    const std::string& inline_marker,
                                                    const char* data, std::size_t size,
                                                    bool want_last, LineGlance& glance) {
  if (size > 64) return longer(caps, inline_marker, data, size, want_last, glance);
  GlanceMasks m;
  std::uint64_t spaces = 0;
  std::uint64_t either = 0;
  masks(caps, data, size, m, spaces, either);
  // The bits of the line's bytes (the other masks may hold some of the
  // padding's). Past the end the bits count as indentation, so that a line
  // of indentation alone is told at once.
  const std::uint64_t in = low_bits<wide>(size);
  const std::uint64_t blanks = either | ~in;
  const auto lead =
      static_cast<std::size_t>(std::countr_one(caps.tab_stop > 0 ? blanks : spaces | ~in));
  CodeGlance& code = glance.code;
  if (lead >= size) {
    glance.lead = size;
    glance.glanced = false;
    glance.trimmed = 0;
    code = CodeGlance{};
    return true;
  }
  glance.lead = lead;
  glance.glanced = true;
  // None of the indentation's bytes is a cut or a stop byte, and a word bit
  // there is looked at no further (take_words).
  const std::uint64_t text = ~blanks;
  if (text == 0) {
    glance.trimmed = 0;
    code = CodeGlance{};
    code.cut = false;
    code.empty = true;
    return true;
  }
  glance.trimmed = 1 + highest_bit(text) - lead;
  const std::size_t b = lowest_bit(text);
  const std::uint64_t stops = (m.double_quote | m.other_stops) & in;
  // A statement that begins with a quote or the inline marker is cut.
  if ((stops >> b & 1) != 0 || (m.cut & in) != 0) {
    code = CodeGlance{};
    return true;
  }
  if (!caps.glance_marker_quote && want_last && stops != 0) [[unlikely]] {
    return general(caps, inline_marker, data, size, want_last, glance);
  }
  // The text before the statement's end, as take_strings has it in a text
  // that begins outside strings: below the first other stop byte outside
  // strings (none: all of it), and, after a string left open, up to its
  // quote. (Where both, the string lies past that stop byte.)
  const std::uint64_t quotes = m.double_quote & in;
  const std::uint64_t inside = odd_prefix_of<wide>(quotes);
  const std::uint64_t outside = stops & ~(quotes | inside);
  std::uint64_t before_end = text & (outside - 1) & ~outside;
  if (static_cast<std::int64_t>(inside) < 0) [[unlikely]] {
    before_end &= ~std::uint64_t{0} >> (63 - highest_bit(quotes));
  }
  // As glance_answer has it: the second and third bytes count where each
  // is a plain byte (no blank, no stop byte), and are known so or past the
  // end; the third only after a plain second. (The bytes read either way,
  // a NUL, which is its own normal byte, in place of one that does not
  // count; a padded line's next bytes are read whatever they are.)
  const std::uint64_t next = (text & ~stops) >> b;
  const bool second = (next >> 1 & 1) != 0;
  const bool third = (next & 6) == 6;
  const auto c = static_cast<unsigned char>(data[b]);
  code.cut = false;
  code.empty = false;
  code.first = caps.byte_normal[c];
  const auto* at = reinterpret_cast<const unsigned char*>(data) + b;
  code.second = caps.byte_normal[second ? at[1] : 0];
  code.second_known = second || b + 1 >= size;
  code.third = caps.byte_normal[third ? at[2] : 0];
  code.third_known = second && (third || b + 2 >= size);
  // The last byte of the text before the end, which lies after `b`.
  code.last = static_cast<unsigned char>(
      caps.byte_normal[static_cast<unsigned char>(data[highest_bit(before_end)])] &
      (0u - static_cast<unsigned>(want_last)));
  const std::uint64_t words = m.words & in;
  if ((caps.special[c] | ((words & (words - 1)) != 0)) != 0) [[unlikely]] {
    return finish_line_glance(caps, data + b, size - b, words >> b, 0, code);
  }
  return true;
}

// glance_line_with's way for a line of 65 to 128 bytes, read once as two
// blocks of 64 from its first byte, the masks of both kept (each value two
// words, the second block's high) and told without a walk; the rest handed
// on whole as a last call to `many` (a line longer than that), to `general`
// (one whose
// statement begins past the first block, a stop byte where the marker is
// not ' alone) or to finish_line_glance.
template <LineMasks masks, LineGlancer many, LineGlancer general, bool wide>
[[gnu::always_inline]] inline bool glance_two_blocks(const Capabilities& caps,
                                                     const std::string& inline_marker,
                                                     const char* data, std::size_t size,
                                                     bool want_last, LineGlance& glance) {
  if (size > 128) return many(caps, inline_marker, data, size, want_last, glance);
  GlanceMasks m;
  std::uint64_t spaces = 0;
  std::uint64_t blanks = 0;
  masks(caps, data, 64, m, spaces, blanks);
  const std::uint64_t text = ~blanks;
  if (text == 0) return general(caps, inline_marker, data, size, want_last, glance);
  GlanceMasks n;
  std::uint64_t high_spaces = 0;
  std::uint64_t high_blanks = 0;
  masks(caps, data + 64, size - 64, n, high_spaces, high_blanks);
  // (The first block is the line's own; of the second, only the bits of
  // the line's bytes count.)
  const std::uint64_t in = ~std::uint64_t{0} >> (128 - size);
  const std::uint64_t high_text = ~high_blanks & in;
  // (Shorter than the first block, which holds text.)
  const auto lead = static_cast<std::size_t>(std::countr_one(caps.tab_stop > 0 ? blanks : spaces));
  glance.lead = lead;
  glance.glanced = true;
  glance.trimmed = (high_text != 0 ? 65 + highest_bit(high_text) : 1 + highest_bit(text)) - lead;
  CodeGlance& code = glance.code;
  const std::size_t b = lowest_bit(text);
  const std::uint64_t stops = m.double_quote | m.other_stops;
  const std::uint64_t high_stops = (n.double_quote | n.other_stops) & in;
  if ((stops >> b & 1) != 0 || (m.cut | (n.cut & in)) != 0) {
    code = CodeGlance{};
    return true;
  }
  if (!caps.glance_marker_quote && want_last && (stops | high_stops) != 0) [[unlikely]] {
    return general(caps, inline_marker, data, size, want_last, glance);
  }
  // As glance_line_with has it, over both blocks: the strings of the
  // second begin inside one where the first holds an odd count of quotes,
  // and an other stop byte outside strings in the first leaves none of the
  // second.
  const std::uint64_t quotes = m.double_quote;
  const std::uint64_t high_quotes = n.double_quote & in;
  const std::uint64_t inside = odd_prefix_of<wide>(quotes);
  const auto flip = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
  const std::uint64_t high_inside = odd_prefix_of<wide>(high_quotes) ^ flip;
  const std::uint64_t outside = stops & ~(quotes | inside);
  const std::uint64_t high_outside = high_stops & ~(high_quotes | high_inside);
  std::uint64_t before_end = text & (outside - 1) & ~outside;
  std::uint64_t high_before_end =
      outside != 0 ? 0 : high_text & (high_outside - 1) & ~high_outside;
  if (static_cast<std::int64_t>(high_inside) < 0) [[unlikely]] {
    if (high_quotes != 0) {
      high_before_end &= ~std::uint64_t{0} >> (63 - highest_bit(high_quotes));
    } else {
      before_end &= ~std::uint64_t{0} >> (63 - highest_bit(quotes));
      high_before_end = 0;
    }
  }
  std::uint64_t next = text & ~stops;
  std::uint64_t high_next = high_text & ~high_stops;
  bits_from(b, next, high_next);
  const bool second = (next >> 1 & 1) != 0;
  const bool third = second && (next >> 2 & 1) != 0;
  const auto c = static_cast<unsigned char>(data[b]);
  code.cut = false;
  code.empty = false;
  code.first = caps.byte_normal[c];
  code.second = second ? caps.byte_normal[static_cast<unsigned char>(data[b + 1])] : 0;
  code.second_known = second;  // (the line goes on past b + 1)
  code.third = third ? caps.byte_normal[static_cast<unsigned char>(data[b + 2])] : 0;
  code.third_known = second && (third || b + 2 >= size);
  code.last = want_last ? caps.byte_normal[static_cast<unsigned char>(
                              data[high_before_end != 0 ? 64 + highest_bit(high_before_end)
                                                        : highest_bit(before_end)])]
                        : 0;
  std::uint64_t words = m.words;
  std::uint64_t high_words = n.words & in;
  if (caps.special[c] || std::popcount(words) + std::popcount(high_words) >= 2) [[unlikely]] {
    bits_from(b, words, high_words);
    return finish_line_glance(caps, data + b, size - b, words, high_words, code);
  }
  return true;
}

// glance_line_with's way for a line longer than 128 bytes (mostly long
// lists of data), read a block of 64 at a time from its first byte: its
// indentation and its statement's first bytes from the first block's
// masks (`masks`), and from every block's (`code_masks`, without blanks)
// its cut and stop bytes and its words, the strings' running count of
// quotes carried from block to block, without a walk; the ends of its text
// and of its statement found from where they lie, a byte at a time past
// trailing blanks, as glance_answer finds the statement's last byte. The
// rest is handed on whole as a last call: to `general` a statement that
// begins past the first block's 61st byte, a stop byte where the marker is
// not ' alone, or two or more <CUTBEFORE> bytes; to finish_line_glance a
// statement that a comment entry may begin.
template <LineMasks masks, LineMasks code_masks, LineGlancer general, bool wide>
[[gnu::always_inline]] inline bool glance_blocks(const Capabilities& caps,
                                                 const std::string& inline_marker,
                                                 const char* data, std::size_t size,
                                                 bool want_last, LineGlance& glance) {
  GlanceMasks m;
  std::uint64_t spaces = 0;
  std::uint64_t blanks = 0;
  masks(caps, data, 64, m, spaces, blanks);
  const std::uint64_t first_text = ~blanks;
  const std::size_t b = first_text == 0 ? 64 : lowest_bit(first_text);
  if (b > 61) return general(caps, inline_marker, data, size, want_last, glance);
  // (Shorter than the first block, which holds text.)
  const auto lead = static_cast<std::size_t>(std::countr_one(caps.tab_stop > 0 ? blanks : spaces));
  std::size_t end = size;
  while (is_blank(data[end - 1])) --end;  // (the text at `b` stops it)
  glance.lead = lead;
  glance.glanced = true;
  glance.trimmed = end - lead;
  // As glance_answer has it, written at once so that they are held in no
  // register across the blocks; the line goes on past b + 2, and the
  // second and third bytes lie in the first block.
  CodeGlance& code = glance.code;
  const auto* at = reinterpret_cast<const unsigned char*>(data) + b;
  const std::uint64_t next = (first_text & ~(m.double_quote | m.other_stops)) >> b;
  const bool second = (next >> 1 & 1) != 0;
  const bool third = (next & 6) == 6;
  code.cut = false;
  code.empty = false;
  code.first = caps.byte_normal[at[0]];
  code.second = second ? caps.byte_normal[at[1]] : 0;
  code.second_known = second;
  code.third = third ? caps.byte_normal[at[2]] : 0;
  code.third_known = third;
  const std::uint64_t first_stops = m.double_quote | m.other_stops;
  if ((first_stops >> b & 1) != 0) {
    code = CodeGlance{};
    return true;
  }
  const bool other_stops_walked = !caps.glance_marker_quote && want_last;
  std::uint64_t odd = 0;       // all ones while the blocks so far hold an odd count of quotes
  bool ended = false;          // an other stop byte found outside strings
  std::size_t stop_at = 0;     // the first such
  std::size_t last_quote = 0;  // the last quote
  int words = 0;
  for (std::size_t i = 0; i < size; i += 64) {
    const std::size_t count = std::min<std::size_t>(size - i, 64);
    if (i > 0) {
      std::uint64_t unused = 0;
      m = GlanceMasks{};  // (the masks add to the values given)
      code_masks(caps, data + i, count, m, unused, unused);
    }
    const std::uint64_t in = low_bits<wide>(count);
    const std::uint64_t stops = (m.double_quote | m.other_stops) & in;
    if ((m.cut & in) != 0) {
      code = CodeGlance{};
      return true;
    }
    if (other_stops_walked && stops != 0) [[unlikely]] {
      return general(caps, inline_marker, data, size, want_last, glance);
    }
    words += std::popcount(m.words & in);
    // (Most blocks of such lines hold no stop byte.)
    if (stops != 0) {
      const std::uint64_t quotes = m.double_quote & in;
      const std::uint64_t inside = odd_prefix_of<wide>(quotes) ^ odd;
      odd = static_cast<std::uint64_t>(static_cast<std::int64_t>(inside) >> 63);
      if (quotes != 0) last_quote = i + highest_bit(quotes);
      const std::uint64_t outside = stops & ~(quotes | inside);
      stop_at = ended ? stop_at : i + static_cast<std::size_t>(std::countr_zero(outside));
      ended = ended || outside != 0;
    }
  }
  if (words >= 2) return general(caps, inline_marker, data, size, want_last, glance);
  // The statement ends at its first other stop byte outside strings, else
  // after the quote of a string left open, else with the text.
  std::size_t statement_end = ended ? stop_at : odd != 0 ? last_quote + 1 : end;
  while (statement_end > b + 1 && is_blank(data[statement_end - 1])) --statement_end;
  code.last = want_last ? caps.byte_normal[static_cast<unsigned char>(data[statement_end - 1])] : 0;
  if (caps.special[at[0]]) [[unlikely]] {
    return finish_line_glance(caps, data + b, size - b, 0, 0, code);
  }
  return true;
}

[[gnu::flatten]] void glance_plain(const Capabilities& caps, std::string_view inline_marker,
                                   std::string_view code, bool padded, bool want_last,
                                   CodeGlance& glance) {
  glance_with<glance_pass_plain>(caps, inline_marker, code, padded, want_last, glance);
}

[[gnu::flatten]] COLVANE_KEEP_SIGNATURE bool glance_line_plain_general(
    const Capabilities& caps, const std::string& inline_marker, const char* data, std::size_t size,
    bool want_last, LineGlance& glance) {
  return glance_line_general<masks_plain<true>, glance_pass_plain>(
      caps, inline_marker, std::string_view(data, size), want_last, glance);
}

[[gnu::flatten]] COLVANE_KEEP_SIGNATURE bool glance_line_plain_many(
    const Capabilities& caps, const std::string& inline_marker, const char* data, std::size_t size,
    bool want_last, LineGlance& glance) {
  return glance_blocks<masks_plain<true>, masks_plain<false>, glance_line_plain_general, false>(
      caps, inline_marker, data, size, want_last, glance);
}

[[gnu::flatten]] COLVANE_KEEP_SIGNATURE bool glance_line_plain_longer(
    const Capabilities& caps, const std::string& inline_marker, const char* data, std::size_t size,
    bool want_last, LineGlance& glance) {
  return glance_two_blocks<masks_plain<true>, glance_line_plain_many, glance_line_plain_general,
                           false>(caps, inline_marker, data, size, want_last, glance);
}

[[gnu::flatten]] bool glance_line_plain(const Capabilities& caps, const std::string& inline_marker,
                                        const char* data, std::size_t size, bool want_last,
                                        LineGlance& glance) {
  return glance_line_with<masks_plain<true>, glance_line_plain_longer, glance_line_plain_general,
                          false>(caps, inline_marker, data, size, want_last, glance);
}

#if defined(__SSE2__)
template <std::size_t slots, std::size_t word_slots>
[[gnu::flatten]] void glance_16(const Capabilities& caps, std::string_view inline_marker,
                                std::string_view code, bool padded, bool want_last,
                                CodeGlance& glance) {
  glance_with<glance_pass_16<slots, word_slots>>(caps, inline_marker, code, padded, want_last,
                                                 glance);
}

template <std::size_t slots, std::size_t word_slots>
void line_masks_16(const Capabilities& caps, const char* at, std::size_t count, GlanceMasks& m,
                   std::uint64_t& spaces, std::uint64_t& either) {
  (void)count;
  masks_16<slots, word_slots, true>(caps, at, m, spaces, either);
}

// line_masks_16 without the blanks.
template <std::size_t slots, std::size_t word_slots>
void code_masks_16(const Capabilities& caps, const char* at, std::size_t count, GlanceMasks& m,
                   std::uint64_t& spaces, std::uint64_t& either) {
  (void)count;
  masks_16<slots, word_slots, false>(caps, at, m, spaces, either);
}

template <std::size_t slots, std::size_t word_slots>
[[gnu::flatten]] COLVANE_KEEP_SIGNATURE bool glance_line_16_general(
    const Capabilities& caps, const std::string& inline_marker, const char* data, std::size_t size,
    bool want_last, LineGlance& glance) {
  return glance_line_general<line_masks_16<slots, word_slots>, glance_pass_16<slots, word_slots>>(
      caps, inline_marker, std::string_view(data, size), want_last, glance);
}

template <std::size_t slots, std::size_t word_slots>
[[gnu::flatten]] COLVANE_KEEP_SIGNATURE bool glance_line_16_many(const Capabilities& caps,
                                                                 const std::string& inline_marker,
                                                                 const char* data, std::size_t size,
                                                                 bool want_last,
                                                                 LineGlance& glance) {
  return glance_blocks<line_masks_16<slots, word_slots>, code_masks_16<slots, word_slots>,
                       glance_line_16_general<slots, word_slots>, false>(caps, inline_marker, data,
                                                                         size, want_last, glance);
}

template <std::size_t slots, std::size_t word_slots>
[[gnu::flatten]] COLVANE_KEEP_SIGNATURE bool glance_line_16_longer(const Capabilities& caps,
                                                                   const std::string& inline_marker,
                                                                   const char* data,
                                                                   std::size_t size, bool want_last,
                                                                   LineGlance& glance) {
  return glance_two_blocks<line_masks_16<slots, word_slots>, glance_line_16_many<slots, word_slots>,
                           glance_line_16_general<slots, word_slots>, false>(
      caps, inline_marker, data, size, want_last, glance);
}

template <std::size_t slots, std::size_t word_slots>
[[gnu::flatten]] bool glance_line_16(const Capabilities& caps, const std::string& inline_marker,
                                     const char* data, std::size_t size, bool want_last,
                                     LineGlance& glance) {
  return glance_line_with<line_masks_16<slots, word_slots>,
                          glance_line_16_longer<slots, word_slots>,
                          glance_line_16_general<slots, word_slots>, false>(
      caps, inline_marker, data, size, want_last, glance);
}
#endif

#if defined(COLVANE_GLANCE_32)
// (Flattened, the pass and all else are made for AVX2 inside this function
// alone.)
template <std::size_t slots, std::size_t word_slots>
__attribute__((target(COLVANE_GLANCE_32_TARGET), flatten)) void glance_32(
    const Capabilities& caps, std::string_view inline_marker, std::string_view code, bool padded,
    bool want_last, CodeGlance& glance) {
  glance_with<glance_pass_32<slots, word_slots>>(caps, inline_marker, code, padded, want_last,
                                                 glance);
}

template <std::size_t slots, std::size_t word_slots>
__attribute__((target("avx2"))) void line_masks_32(const Capabilities& caps, const char* at,
                                                   std::size_t count, GlanceMasks& m,
                                                   std::uint64_t& spaces, std::uint64_t& either) {
  (void)count;
  masks_32<slots, word_slots, true>(caps, at, m, spaces, either);
}

// line_masks_32 without the blanks.
template <std::size_t slots, std::size_t word_slots>
__attribute__((target("avx2"))) void code_masks_32(const Capabilities& caps, const char* at,
                                                   std::size_t count, GlanceMasks& m,
                                                   std::uint64_t& spaces, std::uint64_t& either) {
  (void)count;
  masks_32<slots, word_slots, false>(caps, at, m, spaces, either);
}

template <std::size_t slots, std::size_t word_slots>
__attribute__((target(COLVANE_GLANCE_32_TARGET), flatten)) COLVANE_KEEP_SIGNATURE bool
glance_line_32_general(const Capabilities& caps, const std::string& inline_marker, const char* data,
                       std::size_t size, bool want_last, LineGlance& glance) {
  return glance_line_general<line_masks_32<slots, word_slots>, glance_pass_32<slots, word_slots>>(
      caps, inline_marker, std::string_view(data, size), want_last, glance);
}

template <std::size_t slots, std::size_t word_slots>
__attribute__((target(COLVANE_GLANCE_32_TARGET), flatten)) COLVANE_KEEP_SIGNATURE bool
glance_line_32_many(const Capabilities& caps, const std::string& inline_marker, const char* data,
                    std::size_t size, bool want_last, LineGlance& glance) {
  return glance_blocks<line_masks_32<slots, word_slots>, code_masks_32<slots, word_slots>,
                       glance_line_32_general<slots, word_slots>, true>(caps, inline_marker, data,
                                                                        size, want_last, glance);
}

template <std::size_t slots, std::size_t word_slots>
__attribute__((target(COLVANE_GLANCE_32_TARGET), flatten)) COLVANE_KEEP_SIGNATURE bool
glance_line_32_longer(const Capabilities& caps, const std::string& inline_marker, const char* data,
                      std::size_t size, bool want_last, LineGlance& glance) {
  return glance_two_blocks<line_masks_32<slots, word_slots>, glance_line_32_many<slots, word_slots>,
                           glance_line_32_general<slots, word_slots>, true>(
      caps, inline_marker, data, size, want_last, glance);
}

template <std::size_t slots, std::size_t word_slots>
__attribute__((target(COLVANE_GLANCE_32_TARGET), flatten)) bool glance_line_32(
    const Capabilities& caps, const std::string& inline_marker, const char* data, std::size_t size,
    bool want_last, LineGlance& glance) {
  return glance_line_with<line_masks_32<slots, word_slots>,
                          glance_line_32_longer<slots, word_slots>,
                          glance_line_32_general<slots, word_slots>, true>(
      caps, inline_marker, data, size, want_last, glance);
}
#endif

// The glance of `way` for the compares that Capabilities::glance_compares
// asks for, of code (Glance) or of a line (LineGlancer).
template <typename Glancer, Glancer plain, const Glancer (&wide)[3][4],
          const Glancer (&narrow)[3][4]>
Glancer glancer_for(std::size_t compares, GlanceWay way) {
  static_assert(kMostGlanceBytes == 6);
  const std::size_t row = compares / 4;
  const std::size_t column = compares % 4;
  if (row >= 3) return plain;
#if defined(COLVANE_GLANCE_32)
  if (way == GlanceWay::vectors32) return wide[row][column];
#endif
#if defined(__SSE2__)
  if (way != GlanceWay::bytes) return narrow[row][column];
#endif
  (void)way, (void)wide, (void)narrow;
  return plain;
}

#if defined(COLVANE_GLANCE_32)
constexpr Glance k32[3][4] = {
    {glance_32<2, 0>, glance_32<2, 2>, glance_32<2, 4>, glance_32<2, 6>},
    {glance_32<4, 0>, glance_32<4, 2>, glance_32<4, 4>, glance_32<4, 6>},
    {glance_32<6, 0>, glance_32<6, 2>, glance_32<6, 4>, glance_32<6, 6>},
};
constexpr LineGlancer k32_lines[3][4] = {
    {glance_line_32<2, 0>, glance_line_32<2, 2>, glance_line_32<2, 4>, glance_line_32<2, 6>},
    {glance_line_32<4, 0>, glance_line_32<4, 2>, glance_line_32<4, 4>, glance_line_32<4, 6>},
    {glance_line_32<6, 0>, glance_line_32<6, 2>, glance_line_32<6, 4>, glance_line_32<6, 6>},
};
#else
constexpr Glance k32[3][4] = {};
constexpr LineGlancer k32_lines[3][4] = {};
#endif
#if defined(__SSE2__)
constexpr Glance k16[3][4] = {
    {glance_16<2, 0>, glance_16<2, 2>, glance_16<2, 4>, glance_16<2, 6>},
    {glance_16<4, 0>, glance_16<4, 2>, glance_16<4, 4>, glance_16<4, 6>},
    {glance_16<6, 0>, glance_16<6, 2>, glance_16<6, 4>, glance_16<6, 6>},
};
constexpr LineGlancer k16_lines[3][4] = {
    {glance_line_16<2, 0>, glance_line_16<2, 2>, glance_line_16<2, 4>, glance_line_16<2, 6>},
    {glance_line_16<4, 0>, glance_line_16<4, 2>, glance_line_16<4, 4>, glance_line_16<4, 6>},
    {glance_line_16<6, 0>, glance_line_16<6, 2>, glance_line_16<6, 4>, glance_line_16<6, 6>},
};
#else
constexpr Glance k16[3][4] = {};
constexpr LineGlancer k16_lines[3][4] = {};
#endif

Glance glance_for(const Capabilities& caps, GlanceWay way) {
  return glancer_for<Glance, glance_plain, k32, k16>(caps.glance_compares, way);
}

LineGlancer line_glance_for(const Capabilities& caps, GlanceWay way) {
  return glancer_for<LineGlancer, glance_line_plain, k32_lines, k16_lines>(caps.glance_compares,
                                                                           way);
}

// The line glances of the widest way, by Capabilities::glance_compares.
std::array<LineGlancer, kLineGlancers> widest_line_glancers_chosen() {
  std::array<LineGlancer, kLineGlancers> by_compares{};
  for (std::size_t k = 0; k < by_compares.size(); ++k) {
    by_compares[k] =
        glancer_for<LineGlancer, glance_line_plain, k32_lines, k16_lines>(k, widest_glance_way());
  }
  return by_compares;
}

const GlanceWay widest_way = widest_glance_way();

}  // namespace

const std::array<LineGlancer, kLineGlancers> widest_line_glancers = widest_line_glancers_chosen();

GlanceWay widest_glance_way() {
#if defined(COLVANE_GLANCE_32)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
      __builtin_cpu_supports("pclmul")) {
    return GlanceWay::vectors32;
  }
#endif
#if defined(__SSE2__)
  return GlanceWay::vectors16;
#else
  return GlanceWay::bytes;
#endif
}

void glance_at(const Capabilities& caps, std::string_view inline_marker, std::string_view code,
               bool padded, bool want_last, CodeGlance& glance) {
  glance_for(caps, widest_way)(caps, inline_marker, code, padded, want_last, glance);
}

void glance_at(const Capabilities& caps, std::string_view inline_marker, std::string_view code,
               bool padded, bool want_last, CodeGlance& glance, GlanceWay way) {
  glance_for(caps, way)(caps, inline_marker, code, padded, want_last, glance);
}

bool glance_at_line(const Capabilities& caps, const std::string& inline_marker,
                    std::string_view line, bool want_last, LineGlance& glance, GlanceWay way) {
  return line_glance_for(caps, way)(caps, inline_marker, line.data(), line.size(), want_last,
                                    glance);
}

bool same_cutting(const ControlSettings& a, const ControlSettings& b) {
  const Capabilities& x = a.capabilities;
  const Capabilities& y = b.capabilities;
  auto same_blocks = [&] {
    if (x.blocks.size() != y.blocks.size()) return false;
    for (std::size_t k = 0; k < x.blocks.size(); ++k) {
      if (x.blocks[k].open != y.blocks[k].open || x.blocks[k].close != y.blocks[k].close) {
        return false;
      }
    }
    return true;
  };
  return a.inline_marker == b.inline_marker && x.in_use == y.in_use &&
         x.whole_words == y.whole_words && x.word_char == y.word_char &&
         x.separators == y.separators && same_blocks() && x.comment.entries == y.comment.entries &&
         x.cut_before == y.cut_before && x.special == y.special && x.starts == y.starts &&
         x.byte_kind == y.byte_kind;
}

namespace {

// shared_cut where no cut is kept for `code`: cuts it and keeps the cut.
[[gnu::noinline]] const SplitLine& cut_and_keep(SharedCuts& shared,
                                                const ControlSettings& settings,
                                                std::string_view code, int& block, bool one) {
  SharedCuts::Cut& made = shared.cuts[shared.next];
  shared.next = (shared.next + 1) % shared.cuts.size();
  made.line = shared.line;
  made.data = code.data();
  made.size = code.size();
  made.block_before = block;
  if (one) {
    split_one_statement(settings.capabilities, settings.inline_marker, code, made.split,
                        shared.padded);
  } else {
    split_statements(settings.capabilities, settings.inline_marker, code, block, made.split);
  }
  made.block_after = block;
  return made.split;
}

// shared_glance where no glance is kept for `code`: takes one and keeps it.
[[gnu::noinline]] void glance_and_keep(SharedCuts& shared, const ControlSettings& settings,
                                       std::string_view code, bool padded, bool want_last,
                                       CodeGlance& glance) {
  glance_at(settings.capabilities, settings.inline_marker, code, padded, want_last, glance);
  SharedCuts::Glance& kept = shared.glanced;
  kept.line = shared.line;
  kept.data = code.data();
  kept.size = code.size();
  kept.want_last = want_last;
  kept.glance = glance;
}

}  // namespace

// (Every variant after the first finds what it asks for kept: told before
// a call to make it, which saves what that call would.)
const SplitLine& shared_cut(SharedCuts& shared, const ControlSettings& settings,
                            std::string_view code, int& block, bool one) {
  for (SharedCuts::Cut& kept : shared.cuts) {
    if (kept.line == shared.line && kept.data == code.data() && kept.size == code.size() &&
        kept.block_before == block) {
      block = kept.block_after;
      return kept.split;
    }
  }
  return cut_and_keep(shared, settings, code, block, one);
}

void shared_glance(SharedCuts& shared, const ControlSettings& settings, std::string_view code,
                   bool padded, bool want_last, CodeGlance& glance) {
  const SharedCuts::Glance& kept = shared.glanced;
  if (kept.line == shared.line && kept.data == code.data() && kept.size == code.size() &&
      kept.want_last == want_last) {
    glance = kept.glance;
    return;
  }
  glance_and_keep(shared, settings, code, padded, want_last, glance);
}

bool glance_at_line_and_keep(SharedCuts& shared, const ControlSettings& settings,
                             std::string_view line, bool want_last, LineGlance& glance) {
  SharedCuts::LineGlanced& kept = shared.line_glanced;
  const bool tabs = settings.capabilities.tab_stop > 0;
  kept.told = glance_at_line(settings.capabilities, settings.inline_marker, line, want_last, glance);
  kept.line = shared.line;
  kept.data = line.data();
  kept.size = line.size();
  kept.want_last = want_last;
  kept.tabs = tabs;
  kept.glance = glance;
  return kept.told;
}

void split_statements(const Capabilities& caps, std::string_view inline_marker,
                      std::string_view code, int& block, SplitLine& out) {
  split_at_separators(caps, inline_marker, code, block, out);
  if (!caps.cut_before.empty() && !out.statements.empty()) cut_before_words(caps, out);
}

namespace {

void split_at_separators(const Capabilities& caps, std::string_view inline_marker,
                         std::string_view code, int& block, SplitLine& out) {
  out.statements.clear();
  Builder builder(out, code.size());
  int depth = 0;
  std::size_t i = 0;
  const std::size_t size = code.size();
  while (i < size) {
    if (block >= 0) {
      const std::string& close = caps.blocks[static_cast<std::size_t>(block)].close;
      // Closers are compared in upper case, as entries are.
      std::size_t found = std::string_view::npos;
      for (std::size_t k = i; found == std::string_view::npos && k < size; ++k) {
        if (begins_with_entry(code.substr(k), close)) found = k;
      }
      if (found == std::string_view::npos) return builder.finish();
      i = found + close.size();
      block = -1;
      builder.blank();
      continue;
    }
    // Plain bytes and plain blanks, the bulk of a line, in one tight loop.
    copy_plain(caps.byte_kind, caps.byte_normal, code, i, builder);
    if (i == size) break;
    char c = code[i];
    if (c == '"' || c == '\'') {
      if (!inline_marker.empty() && begins_with_entry(code.substr(i), inline_marker)) break;
      if (!add_string(code, i, builder)) return builder.finish();
      continue;
    }
    if (int opened = block_opening(caps, code, i); opened >= 0) {
      block = opened;
      i += caps.blocks[static_cast<std::size_t>(opened)].open.size();
      continue;
    }
    if (!inline_marker.empty() && begins_with_entry(code.substr(i), inline_marker)) break;
    if (builder.empty() && comment_starts(caps, code, i)) break;
    std::size_t length = 0;
    if (depth == 0 && separator_at(caps, code, i, length)) {
      builder.finish();
      i += length;
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ' ' || c == '\t') {
      builder.blank();
    } else {
      builder.add(c);
    }
    ++i;
  }
  builder.finish();
}

}  // namespace

namespace {

// copy_plain for code that a glance found uncut, sixteen bytes at a time
// while a block holds no stop byte, no tab and no blank that would be
// dropped (after a blank, or at the start): such a block is written in
// upper case as it stands. Code that is `padded` ends in a block of its
// own, of which only its bytes count (the builder has room for all sixteen
// past them). Leaves the rest to copy_plain.
void copy_plain_blocks(const Capabilities& caps, std::string_view code, std::size_t& i,
                       Builder& builder, bool padded) {
#if defined(__SSE2__)
  if (caps.stop_bytes.size() > kMostGlanceBytes) return;
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  char* to = builder.text;
  std::uint32_t length = builder.length;
  bool after_blank = length == builder.begin || to[length - 1] == ' ';
  while (i + 16 <= code.size() || (padded && i < code.size())) {
    const std::size_t count = std::min<std::size_t>(code.size() - i, 16);
    const std::uint32_t counted = count == 16 ? 0xFFFFu : (1u << count) - 1;
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code.data() + i));
    __m128i others = _mm_cmpeq_epi8(block, tab);
    for (std::size_t k = 0; k < caps.stop_bytes.size(); ++k) {
      const __m128i stop = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(caps.glance_repeated[kMostGlanceBytes + k].data()));
      others = _mm_or_si128(others, _mm_cmpeq_epi8(block, stop));
    }
    if ((static_cast<std::uint32_t>(_mm_movemask_epi8(others)) & counted) != 0) break;
    const auto blanks =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank))) & counted;
    if ((blanks & ((blanks << 1) | (after_blank ? 1u : 0u))) != 0) break;
    // (Signed compares: bytes from 128 on are below 'a' and stay.)
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(block, before_a), _mm_cmplt_epi8(block, after_z));
    const __m128i upper = _mm_sub_epi8(block, _mm_and_si128(lower, case_bit));
    // (The text never outgrows the code, and has room for a last block's
    // sixteen bytes: they fit.)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length), upper);
    length += static_cast<std::uint32_t>(count);
    after_blank = ((blanks >> (count - 1)) & 1) != 0;
    i += count;
  }
  builder.length = length;
#else
  (void)caps, (void)code, (void)i, (void)builder, (void)padded;
#endif
}

}  // namespace

void split_one_statement_bytes(const Capabilities& caps, std::string_view inline_marker,
                               std::string_view code, SplitLine& out, bool padded) {
  out.statements.clear();
  // (Padded, with room for the blocks that the vector ways write.)
  Builder builder(out, padded ? code.size() + kBlockRoom : code.size());
  std::size_t i = 0;
  const std::size_t size = code.size();
  while (i < size) {
    copy_plain_blocks(caps, code, i, builder, padded);
    copy_plain(caps.glance_kind, caps.byte_normal, code, i, builder);
    if (i == size) break;
    // A stop byte: the inline marker ends the code, a string counts as its
    // quotes alone.
    if (!inline_marker.empty() && begins_with_entry(code.substr(i), inline_marker)) break;
    const char c = code[i];
    if (c == '"' || c == '\'') {
      if (!add_string(code, i, builder)) return builder.finish();
      continue;
    }
    builder.add(c);
    ++i;
  }
  builder.finish();
}

namespace {

// Whether `out`, from a cut before, has what the vector ways of
// split_one_statement_padded ask of it for `size` bytes of code: room for
// their blocks and one statement's place (and whether the stop bytes are
// few enough for their compares).
inline bool block_room(const Capabilities& caps, std::size_t size, const SplitLine& out) {
  return caps.stop_bytes.size() <= kMostGlanceBytes && out.text.size() >= size + kBlockRoom &&
         out.statements.size() == 1;
}

#if defined(__SSE2__)
// Cuts the padded code in blocks of sixteen bytes: the whole blocks first,
// then the last with its one to sixteen bytes, which is all that most
// statements take. False, with `out` to be made afresh, where a block holds
// a byte that the cut does not copy. `kOneBlock`: the code is sixteen bytes
// at most.
template <bool kOneBlock>
bool cut_in_blocks_16(const Capabilities& caps, std::string_view code, SplitLine& out) {
  const std::size_t stops = caps.stop_bytes.size();
  const std::size_t size = code.size();
  // (The constants' lanes, Capabilities::cut_lanes, read sixteen bytes of.)
  auto constant = [&](std::size_t k) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(caps.cut_lanes[k].bytes.data()));
  };
  const __m128i tab = constant(0);
  const __m128i blank = constant(1);
  const __m128i shift = constant(2);
  const __m128i above = constant(3);
  const __m128i case_bit = blank;
  // The first two stop bytes stay at hand (there are two at least, the
  // quotes), further ones are read as they come.
  auto lane = [&](std::size_t k) {
    return _mm_load_si128(
        reinterpret_cast<const __m128i*>(caps.glance_lanes[kMostGlanceBytes + k].bytes.data()));
  };
  const __m128i first_stop = lane(0);
  const __m128i second_stop = lane(1);
  char* to = out.text.data();
  std::uint32_t after_blank = 1;
  // Cuts the block at `i` of which the bytes `counted` count, and tells the
  // blanks in it; false where it holds a byte that the cut does not copy.
  auto cut_block = [&](std::size_t i, std::uint32_t counted, std::uint32_t& blanks) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code.data() + i));
    __m128i others = _mm_or_si128(
        _mm_cmpeq_epi8(block, tab),
        _mm_or_si128(_mm_cmpeq_epi8(block, first_stop), _mm_cmpeq_epi8(block, second_stop)));
    for (std::size_t k = 2; k < stops; ++k) {
      others = _mm_or_si128(others, _mm_cmpeq_epi8(block, lane(k)));
    }
    blanks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank)));
    const std::uint32_t dropped = blanks & ((blanks << 1) | after_blank);
    if (((static_cast<std::uint32_t>(_mm_movemask_epi8(others)) | dropped) & counted) != 0) {
      return false;
    }
    const __m128i lower = _mm_cmpgt_epi8(above, _mm_add_epi8(block, shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_sub_epi8(block, _mm_and_si128(lower, case_bit)));
    after_blank = blanks >> 15;  // (it matters only after a whole block)
    return true;
  };
  std::uint32_t blanks = 0;
  std::size_t i = 0;
  for (; !kOneBlock && size - i > 16; i += 16) {
    if (!cut_block(i, 0xFFFFu, blanks)) return false;
  }
  const auto rest = static_cast<unsigned>(size - i);
  if (!cut_block(i, 0xFFFFu >> (16 - rest), blanks)) return false;
  // (A last blank follows a byte that is none.)
  const auto length = static_cast<std::uint32_t>(size - ((blanks >> (rest - 1)) & 1));
  out.statements[0] = SplitLine::Range{0, length};
  return true;
}

// split_one_statement_padded sixteen bytes at a time: the code of one block,
// which most statements fit in, inline, a longer one in a call of its own.
[[gnu::noinline]] void split_longer_16(const Capabilities& caps, std::string_view inline_marker,
                                       std::string_view code, SplitLine& out) {
  if (block_room(caps, code.size(), out) && cut_in_blocks_16<false>(caps, code, out)) return;
  split_one_statement_bytes(caps, inline_marker, code, out, true);
}

void split_padded_16(const Capabilities& caps, std::string_view inline_marker,
                     std::string_view code, SplitLine& out) {
  const std::size_t size = code.size();
  if (size - 1 < 16) {
    if (block_room(caps, size, out) && cut_in_blocks_16<true>(caps, code, out)) return;
    return split_one_statement_bytes(caps, inline_marker, code, out, true);
  }
  if (size > 16) return split_longer_16(caps, inline_marker, code, out);
  split_one_statement_bytes(caps, inline_marker, code, out, true);
}
#endif

// The bytes way, which the vector ways fall back on. (Out of line, with all
// its arguments in registers, so that they reach it by a jump.)
[[gnu::noinline]] void split_padded_bytes(const Capabilities& caps,
                                          std::string_view inline_marker, std::string_view code,
                                          SplitLine& out) {
  split_one_statement_bytes(caps, inline_marker, code, out, true);
}

#if defined(COLVANE_GLANCE_32)
// One block of split_padded_32 at `i` of `code`, the bytes `counted` of
// which count, after a blank where `after_blank` is 1: false where it holds
// a byte that the cut does not copy, else written to `to` at `i`, with its
// blanks told. (No lambdas here: they would not take the target. The
// constants are read from the capabilities where they are compared, beside
// the stop bytes, rather than built in registers on every call.)
__attribute__((target(COLVANE_GLANCE_32_TARGET), always_inline)) inline bool cut_block_32(
    const Capabilities& caps, const char* code, std::size_t i, std::uint32_t counted,
    std::uint32_t after_blank, char* to, std::uint32_t& blanks) {
  const std::size_t stops = caps.stop_bytes.size();
  const auto* lanes =
      reinterpret_cast<const __m256i*>(caps.glance_lanes[kMostGlanceBytes].bytes.data());
  const auto* constants = reinterpret_cast<const __m256i*>(caps.cut_lanes.data());
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(code + i));
  // The stop bytes (two at least, the quotes) and tabs.
  __m256i found = _mm256_or_si256(
      _mm256_cmpeq_epi8(block, _mm256_load_si256(constants)),
      _mm256_or_si256(_mm256_cmpeq_epi8(block, _mm256_load_si256(lanes)),
                      _mm256_cmpeq_epi8(block, _mm256_load_si256(lanes + 1))));
  for (std::size_t k = 2; k < stops; ++k) {
    found = _mm256_or_si256(found, _mm256_cmpeq_epi8(block, _mm256_load_si256(lanes + k)));
  }
  const __m256i blank = _mm256_load_si256(constants + 1);
  const auto others = static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
  blanks = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, blank)));
  if (((others | (blanks & ((blanks << 1) | after_blank))) & counted) != 0) return false;
  const __m256i lower = _mm256_cmpgt_epi8(_mm256_load_si256(constants + 3),
                                          _mm256_add_epi8(block, _mm256_load_si256(constants + 2)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i),
                      _mm256_sub_epi8(block, _mm256_and_si256(lower, blank)));
  return true;
}

// The letters of the 32 bytes at `from`, upper-cased, written to `to`.
__attribute__((target(COLVANE_GLANCE_32_TARGET), always_inline)) inline void upper_block_32(
    const Capabilities& caps, const char* from, char* to) {
  const auto* constants = reinterpret_cast<const __m256i*>(caps.cut_lanes.data());
  const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i lower = _mm256_cmpgt_epi8(_mm256_load_si256(constants + 3),
                                          _mm256_add_epi8(block, _mm256_load_si256(constants + 2)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                      _mm256_sub_epi8(block, _mm256_and_si256(lower, _mm256_load_si256(constants + 1))));
}

// The bits of the bytes of the 64 at `data` that equal `byte`.
__attribute__((target(COLVANE_GLANCE_32_TARGET), always_inline)) inline std::uint64_t bytes_of_64(
    const char* data, char byte) {
  const __m256i wanted = _mm256_set1_epi8(byte);
  const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data)), wanted)));
  const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32)), wanted)));
  return std::uint64_t{low} | std::uint64_t{high} << 32;
}

// split_padded_32 of code of up to 64 bytes that holds a string or the
// inline marker, where the marker is ' alone, so that strings open with "
// alone: the bytes inside strings are those after an odd count of double
// quotes, and the statement ends at the first ' outside them, or after the
// quote of a string left open. The bytes it keeps are copied a run at a
// time (from its start or a string's closing quote to the next opening
// quote, or to its end), each in two blocks, and the blanks at its end go.
// A tab, or a blank that the cut drops elsewhere, leaves the code to the
// byte loop, as does other code.
__attribute__((target(COLVANE_GLANCE_32_TARGET), noinline)) void split_quoted_32(
    const Capabilities& caps, std::string_view inline_marker, std::string_view code,
    SplitLine& out) {
  const std::size_t size = code.size();
  if (!caps.glance_marker_quote || size > 64) {
    return split_padded_bytes(caps, inline_marker, code, out);
  }
  const char* data = code.data();
  const std::uint64_t in = low_bits_32(size);
  const std::uint64_t quotes = bytes_of_64(data, '"') & in;
  const std::uint64_t blanks = bytes_of_64(data, ' ') & in;
  const std::uint64_t open = odd_prefix_32(quotes);  // inside a string, or its opening quote
  const std::uint64_t markers = bytes_of_64(data, '\'') & ~open & in;
  // The bits below the statement's end: the first marker, or past the
  // quote of a string left open (whose bits below the marker, if any, are
  // even in count).
  std::uint64_t before_end = markers != 0 ? (markers & (0 - markers)) - 1 : in;
  if ((std::popcount(quotes & before_end) & 1) != 0) {
    before_end = ~std::uint64_t{0} >> (63 - highest_bit(quotes & before_end));
  }
  const std::uint64_t kept = before_end & ~(open & ~quotes);
  const std::uint64_t solid = kept & ~blanks;
  if (solid == 0) return split_padded_bytes(caps, inline_marker, code, out);
  const std::uint64_t counted = kept & (~std::uint64_t{0} >> (63 - highest_bit(solid)));
  const std::uint64_t kept_blanks = blanks & counted;
  if (((bytes_of_64(data, '\t') & counted) | (kept_blanks & ((kept_blanks << 1) | 1))) != 0) {
    return split_padded_bytes(caps, inline_marker, code, out);
  }
  // (A run of up to 64 bytes read from below the code's 64th is within its
  // padding, and written within the room past the text so far.)
  char* to = out.text.data();
  std::uint32_t length = 0;
  for (std::uint64_t rest = counted; rest != 0;) {
    const std::size_t from = lowest_bit(rest);
    const std::uint64_t after = ~rest & (~std::uint64_t{0} << from);
    const std::size_t end = after == 0 ? 64 : lowest_bit(after);
    upper_block_32(caps, data + from, to + length);
    upper_block_32(caps, data + from + 32, to + length + 32);
    length += static_cast<std::uint32_t>(end - from);
    rest &= after == 0 ? 0 : ~std::uint64_t{0} << end;
  }
  out.statements[0] = SplitLine::Range{0, length};
}

// split_padded_32 of code longer than a block: the whole blocks, then the
// last with its one to 32 bytes.
__attribute__((target(COLVANE_GLANCE_32_TARGET), noinline)) void split_longer_32(
    const Capabilities& caps, std::string_view inline_marker, std::string_view code,
    SplitLine& out) {
  const std::size_t size = code.size();
  char* to = out.text.data();
  std::uint32_t blanks = 0;
  std::uint32_t after_blank = 1;
  std::size_t i = 0;
  for (; size - i > 32; i += 32) {
    if (!cut_block_32(caps, code.data(), i, ~0u, after_blank, to, blanks)) {
      return split_quoted_32(caps, inline_marker, code, out);
    }
    after_blank = blanks >> 31;
  }
  const auto rest = static_cast<unsigned>(size - i);
  if (!cut_block_32(caps, code.data(), i, _bzhi_u32(~0u, rest), after_blank, to, blanks)) {
    return split_quoted_32(caps, inline_marker, code, out);
  }
  // (A last blank follows a byte that is none.)
  out.statements[0] =
      SplitLine::Range{0, static_cast<std::uint32_t>(size - ((blanks >> (rest - 1)) & 1))};
}

// split_one_statement_padded 32 bytes at a time: most statements are one
// block, which this takes straight, a longer one in a call of its own.
// (It calls nothing but as its last step, so that it keeps no frame: the
// others are reached by a jump.)
__attribute__((target(COLVANE_GLANCE_32_TARGET))) void split_padded_32(
    const Capabilities& caps, std::string_view inline_marker, std::string_view code,
    SplitLine& out) {
  const std::size_t size = code.size();
  if (size == 0 || !block_room(caps, size, out)) {
    return split_padded_bytes(caps, inline_marker, code, out);
  }
  if (size > 32) return split_longer_32(caps, inline_marker, code, out);
  std::uint32_t blanks = 0;
  if (!cut_block_32(caps, code.data(), 0, _bzhi_u32(~0u, static_cast<unsigned>(size)), 1,
                    out.text.data(), blanks)) {
    return split_quoted_32(caps, inline_marker, code, out);
  }
  out.statements[0] =
      SplitLine::Range{0, static_cast<std::uint32_t>(size - ((blanks >> (size - 1)) & 1))};
}
#endif

PaddedCut padded_cut_for(GlanceWay way) {
#if defined(COLVANE_GLANCE_32)
  if (way == GlanceWay::vectors32) return split_padded_32;
#endif
#if defined(__SSE2__)
  if (way != GlanceWay::bytes) return split_padded_16;
#endif
  return split_padded_bytes;
}

}  // namespace

const PaddedCut widest_padded_cut = padded_cut_for(widest_glance_way());

void split_one_statement_padded(const Capabilities& caps, std::string_view inline_marker,
                                std::string_view code, SplitLine& out, GlanceWay way) {
  padded_cut_for(way)(caps, inline_marker, code, out);
}

void whole_line(std::string_view code, std::string& out) {
  out.resize(code.size());
  std::size_t length = 0;
  for (char c : code) {
    bool blank = c == ' ' || c == '\t';
    if (blank && (length == 0 || out[length - 1] == ' ')) continue;
    out[length++] = blank ? ' ' : ascii_upper(c);
  }
  while (length > 0 && out[length - 1] == ' ') --length;
  out.resize(length);
}

bool comment_begins(const Capabilities& caps, std::string_view code) {
  // (comment_starts at 0, asking only the entries that begin with the
  // code's first byte: the comment set is made without patterns, so those
  // are all that may stand there.)
  for (const std::uint32_t k : caps.comment.candidates[static_cast<unsigned char>(
           ascii_upper(code[0]))]) {
    const std::string& entry = caps.comment.entries[k];
    if (!entry.empty() && stands_at_from_first(caps, code, 0, entry)) return true;
  }
  return false;
}

bool comment_keeps_block_state(const Capabilities& caps, std::string_view inline_marker,
                               std::string_view code) {
  if (caps.blocks.empty()) return true;
  // The cutter's first steps at the first byte: a byte it does not stop at
  // is copied, and the entry is then no statement's start.
  if (caps.byte_kind[static_cast<unsigned char>(code[0])] != kSpecialByte) return false;
  if (code[0] == '"' || code[0] == '\'') {
    return !inline_marker.empty() && begins_with_entry(code, inline_marker);
  }
  // (No opener begins with a byte that is no cut byte.)
  return !caps.cut_byte[static_cast<unsigned char>(code[0])] || block_opening(caps, code, 0) < 0;
}

}  // namespace colvane
