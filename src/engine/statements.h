// Cutting a line into statements for the statement engine (the matching of
// a statement against entries is engine/statement_match.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ascii.h"
#include "control/capabilities.h"
#include "control/control_settings.h"
#include "engine/statement_match.h"

namespace colvane {

// A line's statements, upper-cased, each run of blanks and tabs one blank,
// each string its two quotes alone, without comments: the
// inline-comment marker and a comment entry that begins a statement end the
// code, and a block comment counts as one blank.
struct SplitLine {
  std::string text;
  struct Range {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };
  std::vector<Range> statements;  // none empty
  // (Without substr's test: a range always lies within the text.)
  std::string_view statement(std::size_t i) const {
    return std::string_view(text.data() + statements[i].begin,
                            statements[i].end - statements[i].begin);
  }
};

// Cuts `code` (a line without its indentation) into `out`. `block` is the
// block-comment pair the line begins inside of (-1: none) and becomes the
// one it ends inside of. `inline_marker` as the settings have it.
void split_statements(const Capabilities& caps, std::string_view inline_marker,
                      std::string_view code, int& block, SplitLine& out);

// What the statement engine needs of a line's code before cutting it, found
// without copying it: most lines hold one statement that changes no
// structure, and those need no cutting at all.
struct CodeGlance {
  bool cut = true;      // the code must be cut to tell: nothing else is set
  bool empty = false;   // no statement (blank, or a comment from its start)
  unsigned char first = 0;   // the statement's first byte as cut
  unsigned char second = 0;  // its second (0: none), when `second_known`
  bool second_known = false;
  unsigned char third = 0;  // its third (0: none), when `third_known`
  bool third_known = false;
  unsigned char last = 0;  // its last byte as cut, when asked for
};

// Glances at `code` (a line without its indentation, begun outside block
// comments) under settings whose capabilities allow it (`caps.glance`): where
// no separator and no block-comment opener may begin, and fewer than two
// <CUTBEFORE> words, it is one statement at most, and its first bytes (and
// its last, with `want_last`) are told as split_statements would cut them;
// elsewhere `cut` stays set. `padded`: the
// code is padded (common/padding.h). The answer goes to `glance`.
void glance_at(const Capabilities& caps, std::string_view inline_marker, std::string_view code,
               bool padded, bool want_last, CodeGlance& glance);

// The ways a glance may read the code, which all tell the same: a byte at
// a time, sixteen bytes (SSE2) or 32 (AVX2) at a time.
enum class GlanceWay { bytes, vectors16, vectors32 };

// The widest way that this build and this processor take, which glance_at
// takes.
GlanceWay widest_glance_way();

// glance_at, read the way given, which must be one that widest_glance_way
// allows (the tests check each against the others).
void glance_at(const Capabilities& caps, std::string_view inline_marker, std::string_view code,
               bool padded, bool want_last, CodeGlance& glance, GlanceWay way);

// A glance at a whole line, its indentation and all, read from its first
// byte: `lead` is indentation_length's (blanks, and tabs under tab stops),
// `trimmed` the length of the text after it without its trailing blanks and
// tabs, and, where `glanced`, `code` is what glance_at tells of that text
// (none for a line of indentation alone).
struct LineGlance {
  std::size_t lead = 0;
  std::size_t trimmed = 0;
  bool glanced = false;
  CodeGlance code;
};

// One way's glance at a line, as glance_at_line below. (The line as its
// bytes and length, and the marker by reference, so that every argument
// comes in a register, and one of these may hand a line on to another as
// its last call.)
using LineGlancer = bool (*)(const Capabilities&, const std::string&, const char*, std::size_t,
                             bool, LineGlance&);

// The widest way's line glances, by Capabilities::glance_compares (0 to 12),
// chosen for the processor at start.
inline constexpr std::size_t kLineGlancers = 13;
extern const std::array<LineGlancer, kLineGlancers> widest_line_glancers;

// Glances at `line` (padded: common/padding.h) under settings whose
// capabilities allow a glance, as glance_at would at its text, with the
// indentation counted from the same reading: most lines are read whole in
// one block of 64 bytes. False where the indentation is too long to tell
// so (then nothing is set). `way` as for glance_at.
// (Every line asks for one, so the widest way's glance is called straight
// from its table, without a call between.)
inline bool glance_at_line(const Capabilities& caps, const std::string& inline_marker,
                           std::string_view line, bool want_last, LineGlance& glance) {
  return widest_line_glancers[caps.glance_compares](caps, inline_marker, line.data(),
                                                     line.size(), want_last, glance);
}
bool glance_at_line(const Capabilities& caps, const std::string& inline_marker,
                    std::string_view line, bool want_last, LineGlance& glance, GlanceWay way);

// split_one_statement of code that the inline way below does not take.
void split_one_statement_otherwise(const Capabilities& caps, std::string_view inline_marker,
                                   std::string_view code, SplitLine& out, bool padded);

// The common case of split_one_statement, for padded code: where its
// blocks of sixteen bytes hold no stop byte, no tab and no blank that the
// cut drops (a blank after a blank, or at the start), the cut text is the
// code upper-cased as it stands but for a last blank, written a block at a
// time. False, with `out` to be made afresh, where a block holds another,
// and where `out` has not the room nor a statement's place from a cut
// before (which the byte loop then makes: so this calls nothing).
// `kOneBlock`: the code is sixteen bytes at most, which most statements
// are; that way is inlined where the engine cuts, the longer way is a call
// of its own.
template <bool kOneBlock>
inline bool cut_in_blocks(const Capabilities& caps, std::string_view code, SplitLine& out) {
#if defined(__SSE2__)
  const std::size_t stops = caps.stop_bytes.size();
  const std::size_t size = code.size();
  if (stops > kMostGlanceBytes || size == 0) return false;
  if (out.text.size() < size + 16 || out.statements.size() != 1) return false;
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  // The first two stop bytes stay at hand (a shorter list repeats its last
  // byte, an empty one is NUL, which at worst sends a line to the byte
  // loop), further ones are read as they come.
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
    // (Signed compares: bytes from 128 on are below 'a' and stay.)
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(block, before_a), _mm_cmplt_epi8(block, after_z));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                     _mm_sub_epi8(block, _mm_and_si128(lower, case_bit)));
    after_blank = blanks >> 15;  // (it matters only after a whole block)
    return true;
  };
  // Whole blocks first, then the last with its one to sixteen bytes, which
  // is all that most statements take.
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
#else
  (void)caps, (void)code, (void)out;
  return false;
#endif
}

// split_statements for code that a glance found needs no cutting and holds
// a statement: the same statement, found without looking for separators,
// block comments or a comment at its start. `padded`: the code is padded
// (common/padding.h), so that its last bytes too are read in one block.
// (Inline: most statements that the engine cuts are sixteen bytes at most,
// which one block takes without a call.)
inline void split_one_statement(const Capabilities& caps, std::string_view inline_marker,
                                std::string_view code, SplitLine& out, bool padded = false) {
  if (padded && code.size() <= 16 && cut_in_blocks<true>(caps, code, out)) return;
  split_one_statement_otherwise(caps, inline_marker, code, out, padded);
}

// Whether a statement whose first bytes are as glanced may fit an entry of
// the structure sets (see Capabilities::structure_pairs and
// structure_triples).
inline bool may_be_structural_by_bytes(const Capabilities& caps, const CodeGlance& glance);
inline bool may_be_structural(const Capabilities& caps, const CodeGlance& glance) {
  if (glance.empty) return false;
  if (caps.structure_any_start) return true;
  return may_be_structural_by_bytes(caps, glance);
}

// may_be_structural for a statement (not empty) that no entry begun by a
// wildcard may fit, by its first bytes alone.
inline bool may_be_structural_by_bytes(const Capabilities& caps, const CodeGlance& glance) {
  if (!glance.second_known) return caps.structure_first[glance.first];
  const std::size_t pair = glance.first * 256u + glance.second;
  if ((caps.structure_pairs[pair / 64] >> (pair % 64) & 1) == 0) return false;
  if (!glance.third_known || (caps.structure_any_third[pair / 64] >> (pair % 64) & 1) != 0) {
    return true;
  }
  const std::size_t bit = structure_triple_bit(pair, glance.third);
  return (caps.structure_triples[bit / 64] >> (bit % 64) & 1) != 0;
}

// Whether a statement whose first and last bytes are as glanced (with its
// last) may fit an entry of `set`: false means none fits.
inline bool may_fit_glanced(const EntrySet& set, const CodeGlance& glance) {
  if (glance.empty) return false;
  if (set.any_start.empty() && set.candidates[glance.first].empty()) return false;
  return set.may_end[glance.last];
}

// The cuts of the line at hand, kept for the style variants that read it
// after the first, when they all cut alike (same_cutting): each piece of
// code is cut once. `line` counts the lines, as their reader gives them.
struct SharedCuts {
  struct Cut {
    std::uint64_t line = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    int block_before = -1;
    int block_after = -1;
    SplitLine split;
  };
  std::uint64_t line = 1;
  std::array<Cut, 4> cuts;  // a line's engine cuts at most three pieces
  std::size_t next = 0;
  // The glance at the line's code, which the engine takes once a line.
  struct Glance {
    std::uint64_t line = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    bool want_last = false;
    CodeGlance glance;
  };
  Glance glanced;
  bool padded = false;  // the lines are padded (common/padding.h)
  // The glance at the whole line (glance_at_line), likewise; `tabs`: under
  // tab stops, which tell the indentation.
  struct LineGlanced {
    std::uint64_t line = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    bool want_last = false;
    bool tabs = false;
    bool told = false;  // what glance_at_line returned
    LineGlance glance;
  };
  LineGlanced line_glanced;
};

// glance_at under `settings`, or the glance kept in `shared` at the same
// code of the same line. (Settings that cut alike glance alike: a glance
// reads only what the cutting reads.)
void shared_glance(SharedCuts& shared, const ControlSettings& settings, std::string_view code,
                   bool padded, bool want_last, CodeGlance& glance);

// shared_line_glance where no glance is kept for `line`: takes one and
// keeps it.
bool glance_at_line_and_keep(SharedCuts& shared, const ControlSettings& settings,
                             std::string_view line, bool want_last, LineGlance& glance);

// glance_at_line under `settings`, or the glance kept in `shared` at the
// same line. (Inline: every variant after the first finds it kept, told
// before a call that would save what a call does.)
inline bool shared_line_glance(SharedCuts& shared, const ControlSettings& settings,
                               std::string_view line, bool want_last, LineGlance& glance) {
  const SharedCuts::LineGlanced& kept = shared.line_glanced;
  if (kept.line == shared.line && kept.data == line.data() && kept.size == line.size() &&
      kept.want_last == want_last && kept.tabs == (settings.capabilities.tab_stop > 0)) {
    glance = kept.glance;
    return kept.told;
  }
  return glance_at_line_and_keep(shared, settings, line, want_last, glance);
}

// Whether settings `a` and `b` cut every line alike.
bool same_cutting(const ControlSettings& a, const ControlSettings& b);

// split_statements under `settings`, or the cut kept in `shared` of the same
// code at the same line from the same block state. `one`: a glance found
// the code needs no cutting (and `block` is -1), so that split_one_statement
// makes the same cut when none is kept.
const SplitLine& shared_cut(SharedCuts& shared, const ControlSettings& settings,
                            std::string_view code, int& block, bool one = false);

// `code` as one statement, without cutting at separators: upper-cased, with
// blanks and tabs run together and trailing ones dropped. For flush-left
// patterns, which see the whole line.
void whole_line(std::string_view code, std::string& out);

// Whether an entry of `set` could fit `code` as one statement, by the last
// byte that a pattern asks for: false means none fits. (Inline: every line
// is asked, and most are turned away by their last byte at once.)
inline bool may_fit_whole(const EntrySet& set, std::string_view code) {
  std::size_t last = code.size();
  while (last > 0 && (code[last - 1] == ' ' || code[last - 1] == '\t')) --last;
  if (last == 0) return false;
  return set.may_end[static_cast<unsigned char>(ascii_upper(code[last - 1]))];
}

// comment_first for code whose first byte, upper-cased, begins an entry.
bool comment_begins(const Capabilities& caps, std::string_view code);

// Whether a comment entry begins `code` (under whole words, as a word).
// (Inline: every line is asked, and most begin with a byte that begins no
// comment entry.)
inline bool comment_first(const Capabilities& caps, std::string_view code) {
  return !code.empty() &&
         !caps.comment.candidates[static_cast<unsigned char>(ascii_upper(code[0]))].empty() &&
         comment_begins(caps, code);
}

// Whether split_statements, given `code` that comment_first finds begun by
// a comment entry and a block state of -1, leaves the state at -1: true
// where there are no block comments, or where the cutter stops at the entry
// at once, as it does unless a block-comment opener or a string stands
// there first.
bool comment_keeps_block_state(const Capabilities& caps, std::string_view inline_marker,
                               std::string_view code);

}  // namespace colvane
