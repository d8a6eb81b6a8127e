// Cutting a line into statements for the statement engine (the matching of
// a statement against entries is engine/statement_match.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// split_one_statement a byte at a time, which every way below takes where
// its blocks would not do. `padded` as for split_one_statement.
void split_one_statement_bytes(const Capabilities& caps, std::string_view inline_marker,
                               std::string_view code, SplitLine& out, bool padded);

// split_one_statement of padded code, read the way given (as for glance_at,
// which every way tells alike). The vector ways take code that holds no
// stop byte, no tab and no blank that the cut drops (a blank after a blank,
// or at the start) in whole blocks: its cut text is the code upper-cased as
// it stands but for a last blank. They read and write whole blocks past the
// code's end, each 32 bytes wide on the widest way, which most statements
// fit in, so that no branch asks how long a statement is (it varies from
// line to line at random) but for the few that are longer. They leave the
// rest to the byte loop, as they leave a cut that finds no room or no
// statement's place from a cut before, which the byte loop then makes.
void split_one_statement_padded(const Capabilities& caps, std::string_view inline_marker,
                                std::string_view code, SplitLine& out, GlanceWay way);

// One way's split_one_statement_padded.
using PaddedCut = void (*)(const Capabilities&, std::string_view, std::string_view, SplitLine&);

// The widest way's, chosen for the processor at start.
extern const PaddedCut widest_padded_cut;

// split_statements for code that a glance found needs no cutting and holds
// a statement: the same statement, found without looking for separators,
// block comments or a comment at its start. `padded`: the code is padded
// (common/padding.h), so that it is read in whole blocks.
// (Inline: padded code, which the engine cuts, goes straight to the widest
// way.)
inline void split_one_statement(const Capabilities& caps, std::string_view inline_marker,
                                std::string_view code, SplitLine& out, bool padded = false) {
  if (padded) return widest_padded_cut(caps, inline_marker, code, out);
  split_one_statement_bytes(caps, inline_marker, code, out, false);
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
