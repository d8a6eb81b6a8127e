// Per-file style variants: runs every variant of the settings over a file's
// lines and tells which one agrees best with the indentation the file has,
// so that a reindented file keeps its author's style.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/spill_store.h"
#include "control/control_settings.h"
#include "engine/diagnostics.h"
#include "engine/indent_engine.h"
#include "engine/statements.h"
#include "engine/structure_stack.h"

namespace colvane {

// A stack of indentation columns, the margin at the bottom: the first
// `size` of `columns` (which keeps its length, so that a level opened
// again costs no growing).
struct IndentationLevels {
  std::vector<std::int64_t> columns{0};
  std::size_t size = 1;
};

// What a run writes for one line, in the order it writes it. Most lines
// are `plain`: no messages and no lines given back, only the line itself
// (or nothing, held). Else steps, each the messages raised since the step
// before (shown together), then, maybe, a line written: the lines held
// before it that it gives back, then the line itself.
struct WrittenLine {
  bool plain = true;
  bool writes = false;  // plain: the line is written, as `blanks` and `text`
  std::size_t blanks = 0;
  std::string_view text;  // into the line given or a run's state
  struct Step {
    std::size_t messages_end = 0;  // `messages` before this end are shown by now
    bool writes = false;
    std::size_t blanks = 0;
    std::string_view text;  // into the line given, a run's state or `held_text`
    // A line given back: the line as it was given, and where it and then
    // its text begin in `held_text`.
    bool held = false;
    std::string_view given = {};
    std::size_t held_at = 0;
  };
  std::vector<Step> steps;
  std::vector<Diagnostic> messages;
  std::size_t message_count = 0;  // of the line's messages, also when plain
  std::string held_text;  // the lines given back, each as given and as written
};

// One variant's run over the file: its own engine state and a copy of the
// run's stack, and the agreement of its widths with the present ones, as
// nesting levels (an indentation stack on each side), so that a different
// step width is no difference.
struct VariantRun {
  IndentState state;
  StructureStack stack;
  Diagnostics diagnostics;
  IndentationLevels present_levels;
  IndentationLevels written_levels;
  std::int64_t agreeing = 0;      // lines at the same level
  std::int64_t same_columns = 0;  // lines at the same column
  std::int64_t same_text = 0;     // lines whose text it writes as it stands
  std::int64_t messages = 0;      // diagnostics it would raise
  bool indents = false;           // it writes some line indented
  // While the variants write alike (VariantScore::alike): what it wrote
  // for the line scored last. The first run's figures then stand for all.
  WrittenLine written;
};

// The entries that the variants list at the ends of their <INDENT>,
// <OUTDENT> and <INOUTDENT> lists and not all alike: where variants differ
// in those alone, a line takes every variant alike, from states alike,
// unless some of these entries fits one of its statements.
struct VariantTails {
  // Each entry's words: its runs of word characters (no quotes), upper
  // case, which a statement that it fits holds, and so the line; `key` the
  // longest, which a line is searched for first.
  struct Entry {
    std::vector<std::string> words;
    std::size_t key = 0;
  };
  std::vector<Entry> entries;
  // The variants differ in those entries alone, each entry has words, and
  // every opener or closer that all variants list pairs, in each of them,
  // with one that all list or with none: then a line that may fit no entry
  // here takes all variants alike.
  bool usable = false;
  std::size_t common_openers = 0;  // at the start of every <INDENT> list alike
  // The first two bytes of the keys, each with its case bit set (a
  // letter's lower case), as the line is searched for them sixteen bytes
  // at a time; none where a key is shorter or there are more than four.
  std::vector<std::array<unsigned char, 2>> pairs;
  // How a padded line is searched for them: the widest way that the build
  // and the processor take (the ways all tell the same).
  GlanceWay way = GlanceWay::bytes;
};

// The tails of `settings`' variants.
VariantTails variant_tails(const ControlSettings& settings);

// Whether `line` holds, in either case, every word of some entry of
// `tails`: false means no entry of theirs fits a statement of the line.
// `padded`: the line is padded (common/padding.h).
bool may_fit_tails(const VariantTails& tails, std::string_view line, bool padded);

struct VariantScore {
  std::vector<VariantRun> runs;
  bool indented = false;  // some line of the file is indented
  bool padded_lines = false;  // as start_scoring was told
  // Where the variants cut alike, each line is cut once for all of them;
  // false before start_scoring makes each variant cut for itself, as the
  // plain way to score that the shared one is checked against.
  bool share_cuts = true;
  std::unique_ptr<SharedCuts> shared;
  // Set before start_scoring: as long as every variant writes every line
  // alike (the same bytes and messages, in the same order), `alike` stays
  // set and the first run's `written` is what it writes for the line
  // scored last; its messages are its own to take. Meanwhile only the
  // first run is scored: the others would score alike, and take its
  // figures where they part (or at finish_scoring).
  bool record = false;
  bool alike = false;
  // While all write alike: a line that may fit no entry in which the
  // variants differ (VariantTails), from states alike, takes every variant
  // alike. Then the runs after the first `follow` it: only the first takes
  // the line, and its state stands for theirs, until a line that may fit
  // such an entry gives each its own copy of it again (and where they take
  // that line into states alike, they follow once more). False: every run
  // takes every line, the plain way that following is checked against.
  bool follow = true;
  bool following = false;
  VariantTails tails;
  std::int64_t followed_lines = 0;  // the lines that the first took alone
  // Where the lines that each variant holds back (<COMMENTNEXT>) spill
  // beyond their share of memory; none: all stay in memory.
  std::function<std::unique_ptr<SpillStore>()> make_store;
};

// Starts scoring the variants of `settings` for a file, from the run's
// `stack` as it stands. `padded_lines`: every line given will be padded
// (common/padding.h).
void start_scoring(VariantScore& score, const ControlSettings& settings,
                   const StructureStack& stack, bool padded_lines = false);

// Whether two runs write `a` and `b` alike: the same bytes and the same
// messages, shown at the same steps.
bool written_alike(const WrittenLine& a, const WrittenLine& b);

// Whether every variant has written every line alike so far and none
// holds a line that the end of the reading would place: then the first
// variant's reading is the real pass so far.
bool all_alike_so_far(const VariantScore& score);

// Takes the file's next line. Lines that a variant holds back until a later
// line decides their width are scored when they come back, as written.
void score_line(VariantScore& score, const ControlSettings& settings, std::string_view line);

// After the file's last line: scores the lines still held, at the end of
// the file. best_variant without it leaves them out.
void finish_scoring(VariantScore& score, const ControlSettings& settings);

// The variant that agrees best: most lines at the same level, then most at
// the same column, then most whose text it keeps, then the fewest messages,
// then the first. A file without
// indentation takes the first, and so does one that the best would leave
// without any. A variant's own output therefore picks that variant again,
// or one that writes it alike: reindenting changes nothing the second time
// (though the messages may be another variant's).
std::size_t best_variant(const VariantScore& score);

}  // namespace colvane
