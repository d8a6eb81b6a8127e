#include "engine/style_variants.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "common/ascii.h"
#include "common/padding.h"
#include "engine/statement_engine.h"

namespace colvane {

namespace {

// The column a line's indentation reaches, tabs to stops of `tab`.
std::int64_t present_column(std::string_view line, std::int64_t tab) {
  std::int64_t column = 0;
  for (char c : line) {
    if (c == ' ') {
      ++column;
    } else if (c == '\t') {
      column = (column / tab + 1) * tab;
    } else {
      break;
    }
  }
  return column;
}

// The level of `column` on an indentation stack: deeper than the top opens
// a level, shallower goes back to the last column not deeper than it.
// (Most lines stand at the top's column: told inline, before the stack is
// walked out of line. The walk counts down in a register and cuts the
// stack once.)
[[gnu::noinline]] std::int64_t level_walked(IndentationLevels& levels, std::int64_t column) {
  std::size_t size = levels.size;
  std::int64_t* at = levels.columns.data();
  while (size > 1 && at[size - 1] > column) --size;
  if (column > at[size - 1]) {
    if (size == levels.columns.size()) {
      levels.columns.push_back(column);
    } else {
      at[size] = column;
    }
    ++size;
  }
  levels.size = size;
  return static_cast<std::int64_t>(size) - 1;
}

inline std::int64_t level_of(IndentationLevels& levels, std::int64_t column) {
  std::size_t size = levels.size;
  std::int64_t* at = levels.columns.data();
  if (column == at[size - 1]) [[likely]] return static_cast<std::int64_t>(size) - 1;
  // (Next most often a level opens where the stack has room for it, or
  // the one below the top is taken again.)
  if (column > at[size - 1]) {
    if (size < levels.columns.size()) {
      at[size] = column;
      levels.size = ++size;
      return static_cast<std::int64_t>(size) - 1;
    }
  } else if (size > 1 && column == at[size - 2]) {
    levels.size = --size;
    return static_cast<std::int64_t>(size) - 1;
  }
  return level_walked(levels, column);
}

// A line's indentation: the column it reaches (present_column), its
// leading blanks, and whether blanks and tabs are all it holds. Found in
// one pass: the blanks first, a block at a time for a padded line, then a
// plain loop over what follows them.
struct Indentation {
  std::int64_t column = 0;
  std::size_t blanks = 0;
  bool blank = false;
};

// indentation_of past its short way: the blanks a block at a time for a
// padded line, then a plain loop over what follows them.
[[gnu::noinline]] Indentation indentation_walked(std::string_view line, std::int64_t tab,
                                                 bool padded) {
  Indentation found;
  std::size_t i = count_leading_blanks(line, padded);
  found.blanks = i;
  found.column = static_cast<std::int64_t>(i);
  for (; i < line.size(); ++i) {
    if (line[i] == ' ') {
      ++found.column;
    } else if (line[i] == '\t') {
      found.column = (found.column / tab + 1) * tab;
    } else {
      return found;
    }
  }
  found.blank = true;
  return found;
}

// (Most lines of code are padded, and their blanks are followed by other
// than a tab: told sixteen bytes at a time, inline.)
inline Indentation indentation_of(std::string_view line, std::int64_t tab, bool padded) {
#if defined(__SSE2__)
  static_assert(kLinePadding >= 16);
  if (padded) {
    std::size_t blanks = 0;
    for (;;) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + blanks));
      const auto others = ~static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))));
      blanks += static_cast<std::size_t>(std::countr_zero(others));
      if ((others & 0xFFFF) != 0 || blanks >= line.size()) break;
    }
    if (blanks < line.size() && line[blanks] != '\t') [[likely]] {
      return Indentation{static_cast<std::int64_t>(blanks), blanks, false};
    }
  }
#endif
  return indentation_walked(line, tab, padded);
}

// Whether `out` writes `line`, whose indentation is `given`, byte for byte
// as it stands.
inline bool written_as_given(std::string_view line, const Indentation& given, const IndentedLine& out) {
  if (out.blanks + out.text.size() != line.size() || out.blanks > given.blanks) return false;
  // (The text mostly is the line's own, after its blanks: the same bytes.)
  const std::string_view rest = line.substr(out.blanks);
  return out.text.data() == rest.data() || rest == out.text;
}

// Scores a line whose indentation is `present` and that is written as
// `out` (its blanks, then its text).
[[gnu::always_inline]] inline void score_written(VariantRun& run, std::string_view given,
                                                 const Indentation& present,
                   const IndentedLine& out, std::int64_t tab) {
  // (Counted by a plain loop: the text mostly begins with no blank at all,
  // and the library's search costs a call.)
  std::size_t lead = 0;
  while (lead < out.text.size() && out.text[lead] == ' ') ++lead;
  std::int64_t written = static_cast<std::int64_t>(out.blanks + lead);
  if (lead < out.text.size() && out.text[lead] == '\t') {
    written = present_column(std::string(out.blanks, ' ') + std::string(out.text), tab);
  }
  std::int64_t a = level_of(run.present_levels, present.column);
  std::int64_t b = level_of(run.written_levels, written);
  run.agreeing += a == b ? 1 : 0;
  run.same_columns += present.column == written ? 1 : 0;
  // Variants may agree on every width and still write other bytes (letter
  // case, a tab kept as text, what a comment or a block comment keeps): the
  // one whose output this is writes every line as it stands, and must win
  // over those.
  run.same_text += written_as_given(given, present, out) ? 1 : 0;
  run.indents = run.indents || written > 0;
}

// Scores a blank line (blanks and tabs only): a variant that writes it as
// it stands agrees with it, one that empties it or writes its tab as text
// does not. Its blanks say nothing of the nesting, so the level stacks stay
// as they are. Without this a variant that changes only such lines would
// tie with one that keeps them, and a variant's own output could then pick
// the other one.
void score_blank(VariantRun& run, std::string_view line, const Indentation& present,
                 const IndentedLine& out) {
  const bool as_given = written_as_given(line, present, out);
  run.agreeing += as_given ? 1 : 0;
  run.same_columns += as_given ? 1 : 0;
}

// Scores a line of the file, whose indentation is `present`, as `out`
// writes it.
[[gnu::always_inline]] inline void score_given(VariantRun& run, std::string_view line,
                                               const Indentation& present,
                 const IndentedLine& out, std::int64_t tab) {
  if (present.blank) {
    score_blank(run, line, present, out);
  } else {
    score_written(run, line, present, out, tab);
  }
}

// Scores the lines that `run` held back (<COMMENTNEXT>) and now gives
// back, in file order, as they will be written.
void score_held(VariantRun& run, const ControlSettings& variant, std::int64_t tab) {
  IndentedLine back;
  while (take_held_line(run.state, variant, run.diagnostics, back)) {
    // (A held line is given back padded.)
    const std::string_view given = held_line_given(run.state);
    score_given(run, given, indentation_of(given, tab, true), back, tab);
  }
}

// Starts the steps of what a run writes for a line: the messages the
// engine raised for it come first.
void begin_steps(WrittenLine& written, const Diagnostics& diagnostics) {
  written.steps.clear();
  written.held_text.clear();
  written.steps.push_back(WrittenLine::Step{diagnostics.pending.size(), false, 0, {}});
}

// Takes the lines that `run` gives back into `written`, each with the
// messages shown before it, as the run writes them: copied, as each is
// valid only until the next.
void note_held(VariantRun& run, const ControlSettings& variant, WrittenLine& written) {
  IndentedLine back;
  while (take_held_line(run.state, variant, run.diagnostics, back)) {
    WrittenLine::Step step{run.diagnostics.pending.size(), true, back.blanks, {}};
    step.held = true;
    step.held_at = written.held_text.size();
    const std::string_view given = held_line_given(run.state);
    written.held_text.append(given);
    written.held_text.append(back.text);
    // (The text's length, until the views are made.)
    step.text = std::string_view(nullptr, back.text.size());
    written.steps.push_back(step);
  }
  // (The releasing line's own messages come after the lines given back.)
  written.steps.push_back(WrittenLine::Step{run.diagnostics.pending.size(), false, 0, {}});
  // (Padded, as the lines written and given are.)
  std::size_t end = written.held_text.size();
  written.held_text.append(kLinePadding, '\0');
  const std::string_view all(written.held_text);
  for (std::size_t i = written.steps.size(); i-- > 0;) {
    WrittenLine::Step& step = written.steps[i];
    if (!step.held) continue;
    const std::size_t text_at = end - step.text.size();
    step.text = all.substr(text_at, step.text.size());
    step.given = all.substr(step.held_at, text_at - step.held_at);
    end = step.held_at;
  }
}

// Ends what `run` writes for the line that it wrote as `out`, its
// messages taken from the run.
void note_written(WrittenLine& written, VariantRun& run, const IndentedLine& out) {
  written.writes = !out.held;
  written.blanks = out.blanks;
  written.text = out.text;
  written.message_count = run.diagnostics.pending.size();
  if (written.plain && !run.diagnostics.pending.empty()) {
    written.plain = false;
    begin_steps(written, run.diagnostics);
  }
  if (!written.plain) {
    if (!out.held) {
      written.steps.push_back(
          WrittenLine::Step{run.diagnostics.pending.size(), true, out.blanks, out.text});
    }
    written.messages.swap(run.diagnostics.pending);
  }
}

// Scores what `run` wrote for `line` (whose indentation is `present`) as
// its `written` has it: the lines given back, then the line itself.
void score_noted(VariantRun& run, std::string_view line, const Indentation& present,
                 std::int64_t tab) {
  const WrittenLine& written = run.written;
  if (!written.plain) {
    for (const WrittenLine::Step& step : written.steps) {
      if (!step.held) continue;
      IndentedLine back;
      back.blanks = step.blanks;
      back.text = step.text;
      score_given(run, step.given, indentation_of(step.given, tab, true), back, tab);
    }
  }
  if (written.writes) {
    IndentedLine out;
    out.blanks = written.blanks;
    out.text = written.text;
    score_given(run, line, present, out, tab);
  }
  run.messages += static_cast<std::int64_t>(written.message_count);
}

// The figures of `from`, the first run, for a run that was not scored
// while all wrote alike.
void take_figures(VariantRun& run, const VariantRun& from) {
  run.present_levels = from.present_levels;
  run.written_levels = from.written_levels;
  run.agreeing = from.agreeing;
  run.same_columns = from.same_columns;
  run.same_text = from.same_text;
  run.messages = from.messages;
  run.indents = from.indents;
}

// The rest of score_line for runs from `v` on, each scored as it goes,
// where run `v` has taken the line as `out` and its lines held are not yet
// given back.
void score_rest(VariantScore& score, const ControlSettings& settings, std::string_view line,
                const Indentation& present, std::int64_t tab, std::size_t v, IndentedLine out) {
  // (The runs and variants by pointer, their count once: the records are
  // large, and their vectors' sizes take a division.)
  VariantRun* const runs = score.runs.data();
  const ControlSettings* const variants = settings.variants.data();
  const std::size_t count = score.runs.size();
  for (;;) {
    VariantRun& run = runs[v];
    const ControlSettings& variant = variants[v];
    if (!out.held) {
      // (The lines held before this one are written before it; its text
      // stays where it is meanwhile.)
      if (run.state.release_width >= 0) score_held(run, variant, tab);
      score_given(run, line, present, out, tab);
    }
    std::vector<Diagnostic>& pending = run.diagnostics.pending;
    if (!pending.empty()) {
      run.messages += static_cast<std::int64_t>(pending.size());
      pending.clear();
    }
    if (++v == count) return;
    VariantRun& next = runs[v];
    const ControlSettings& next_variant = variants[v];
    // (indent_line, without its turn through a call of its own.)
    out = uses_capabilities(next_variant)
              ? indent_statements(next.state, next_variant, next.stack, next.diagnostics, line)
              : indent_line(next.state, next_variant, next.stack, next.diagnostics, line);
  }
}

// (Two variants' texts are mostly the line's own, the same bytes.)
inline bool same_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && (a.data() == b.data() || a == b);
}

// written_alike, told inline for two plain lines, as most are.
inline bool plain_alike(const WrittenLine& a, const WrittenLine& b) {
  if (!a.plain || !b.plain) return written_alike(a, b);
  return a.writes == b.writes && (!a.writes || (a.blanks == b.blanks && same_text(a.text, b.text)));
}

// Notes in `run.written` what `run` writes for the line that it took as
// `out`: the held lines it gives back, if any, then the line.
void note_line(VariantRun& run, const ControlSettings& variant, const IndentedLine& out,
               bool gives_back) {
  run.written.plain = !gives_back;
  if (gives_back) {
    begin_steps(run.written, run.diagnostics);
    note_held(run, variant, run.written);
  }
  note_written(run.written, run, out);
  run.diagnostics.pending.clear();
}

// score_line while the variants write alike: each runs the line and notes
// what it writes; where all still write alike only the first is scored,
// else every one takes the first one's figures and is scored for itself.
// (A run that gives back more held lines than memory keeps them in is
// scored as it gives them back, which noting would copy whole: from it on
// each run is scored as it goes.)
void score_line_alike(VariantScore& score, const ControlSettings& settings, std::string_view line,
                      const Indentation& present, std::int64_t tab) {
  for (std::size_t v = 0; v < score.runs.size(); ++v) {
    VariantRun& run = score.runs[v];
    const ControlSettings& variant = settings.variants[v];
    IndentedLine out =
        uses_capabilities(variant)
            ? indent_statements(run.state, variant, run.stack, run.diagnostics, line)
            : indent_line(run.state, variant, run.stack, run.diagnostics, line);
    // (A line held gives back none.)
    const bool gives_back = !out.held && run.state.release_width >= 0;
    const HeldLines& held = run.state.held;
    if (gives_back && held.in_memory + held.stored + held.to_store.size() > kHeldLinesInMemory) {
      score.alike = false;
      for (std::size_t u = 1; u < score.runs.size(); ++u) {
        take_figures(score.runs[u], score.runs.front());
      }
      for (std::size_t u = 0; u < v; ++u) score_noted(score.runs[u], line, present, tab);
      return score_rest(score, settings, line, present, tab, v, out);
    }
    note_line(run, variant, out, gives_back);
    // A line lost to the store ends the run: this reading is not its real
    // pass.
    if (run.state.held.lost || (v > 0 && !plain_alike(score.runs.front().written, run.written))) {
      score.alike = false;
    }
  }
  VariantRun& first = score.runs.front();
  if (score.alike) return score_noted(first, line, present, tab);
  for (VariantRun& run : score.runs) {
    if (&run != &first) take_figures(run, first);
  }
  for (VariantRun& run : score.runs) score_noted(run, line, present, tab);
}

std::int64_t tab_of(const ControlSettings& settings) {
  return settings.capabilities.tab_stop > 0 ? settings.capabilities.tab_stop : 8;
}

// The longest prefix that the list of `kind` holds alike in every variant.
std::size_t common_prefix(const std::vector<ControlSettings>& variants, ListKind kind) {
  const std::vector<std::string>& first = variants.front().lists[kind].entries;
  std::size_t common = first.size();
  for (const ControlSettings& variant : variants) {
    const std::vector<std::string>& entries = variant.lists[kind].entries;
    std::size_t k = 0;
    while (k < common && k < entries.size() && entries[k] == first[k]) ++k;
    common = k;
  }
  return common;
}

// The runs of word characters in `entry` (no quote, no wildcard), upper
// case: each stands whole in a statement that the entry fits, which takes
// such runs from the line as they stand, but for their case.
std::vector<std::string> words_of(const Capabilities& caps, std::string_view entry) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i <= entry.size(); ++i) {
    const char c = i < entry.size() ? ascii_upper(entry[i]) : ' ';
    const bool in_word = caps.word_char[static_cast<unsigned char>(c)] && c != '"' && c != '\'' &&
                         !(caps.patterns && (c == '*' || c == '@'));
    if (in_word) {
      word.push_back(c);
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  return words;
}

// Whether `word` (upper case) stands at `at` in `line`, in either case.
bool word_at(std::string_view line, std::size_t at, std::string_view word) {
  if (line.size() - at < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (ascii_upper(line[at + k]) != word[k]) return false;
  }
  return true;
}

bool holds_word(std::string_view line, std::string_view word) {
  for (std::size_t at = 0; at + word.size() <= line.size(); ++at) {
    if (ascii_upper(line[at]) == word[0] && word_at(line, at, word)) return true;
  }
  return false;
}

// Whether the key of some tail stands at `at` in `line`, and the tail's
// other words anywhere in it.
bool tail_at(const VariantTails& tails, std::string_view line, std::size_t at) {
  for (const VariantTails::Entry& entry : tails.entries) {
    if (!word_at(line, at, entry.words[entry.key])) continue;
    bool all = true;
    for (std::size_t w = 0; w < entry.words.size() && all; ++w) {
      all = w == entry.key || holds_word(line, entry.words[w]);
    }
    if (all) return true;
  }
  return false;
}

#if defined(__SSE2__)
// Whether tail_at holds at one of the places that `bits` marks among the
// `width` from `at` (the padding past the line's end no part of it).
bool tail_at_any(const VariantTails& tails, std::string_view line, std::size_t at,
                 std::uint32_t bits, std::size_t width) {
  if (line.size() - at < width) bits &= (std::uint32_t{1} << (line.size() - at)) - 1;
  for (; bits != 0; bits &= bits - 1) {
    if (tail_at(tails, line, at + static_cast<std::size_t>(std::countr_zero(bits)))) return true;
  }
  return false;
}

// may_fit_tails for a padded line and `N` pairs: sixteen places at a time
// (32 with AVX2) are tested for the first two bytes of a key, either case
// (with the case bit set, which at worst takes another byte for one, told
// apart by tail_at), the pairs held in registers.
template <std::size_t N>
bool may_fit_tails_16(const VariantTails& tails, std::string_view line) {
  static_assert(kLinePadding >= 17);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  __m128i firsts[N];
  __m128i seconds[N];
  for (std::size_t p = 0; p < N; ++p) {
    firsts[p] = _mm_set1_epi8(static_cast<char>(tails.pairs[p][0]));
    seconds[p] = _mm_set1_epi8(static_cast<char>(tails.pairs[p][1]));
  }
  for (std::size_t at = 0; at < line.size(); at += 16) {
    const char* from = line.data() + at;
    const __m128i here =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), case_bit);
    const __m128i next =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 1)), case_bit);
    __m128i found = _mm_and_si128(_mm_cmpeq_epi8(here, firsts[0]), _mm_cmpeq_epi8(next, seconds[0]));
    for (std::size_t p = 1; p < N; ++p) {
      found = _mm_or_si128(
          found, _mm_and_si128(_mm_cmpeq_epi8(here, firsts[p]), _mm_cmpeq_epi8(next, seconds[p])));
    }
    const auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(found));
    if (bits != 0 && tail_at_any(tails, line, at, bits, 16)) [[unlikely]] return true;
  }
  return false;
}

template <std::size_t N>
__attribute__((target("avx2"))) bool may_fit_tails_32(const VariantTails& tails,
                                                      std::string_view line) {
  static_assert(kLinePadding >= 33);
  const __m256i case_bit = _mm256_set1_epi8(0x20);
  __m256i firsts[N];
  __m256i seconds[N];
  for (std::size_t p = 0; p < N; ++p) {
    firsts[p] = _mm256_set1_epi8(static_cast<char>(tails.pairs[p][0]));
    seconds[p] = _mm256_set1_epi8(static_cast<char>(tails.pairs[p][1]));
  }
  for (std::size_t at = 0; at < line.size(); at += 32) {
    const char* from = line.data() + at;
    const __m256i here =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), case_bit);
    const __m256i next =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1)), case_bit);
    __m256i found =
        _mm256_and_si256(_mm256_cmpeq_epi8(here, firsts[0]), _mm256_cmpeq_epi8(next, seconds[0]));
    for (std::size_t p = 1; p < N; ++p) {
      found = _mm256_or_si256(found, _mm256_and_si256(_mm256_cmpeq_epi8(here, firsts[p]),
                                                      _mm256_cmpeq_epi8(next, seconds[p])));
    }
    const auto bits = static_cast<std::uint32_t>(_mm256_movemask_epi8(found));
    if (bits != 0 && tail_at_any(tails, line, at, bits, 32)) [[unlikely]] return true;
  }
  return false;
}

// may_fit_tails's way for a padded line with `N` pairs.
template <std::size_t N>
bool may_fit_tails_by(const VariantTails& tails, std::string_view line) {
  return tails.way == GlanceWay::vectors32 ? may_fit_tails_32<N>(tails, line)
                                           : may_fit_tails_16<N>(tails, line);
}
#endif

// Following: while the variants write alike, a line that may fit none of
// their tails (VariantTails) takes every variant alike from states alike,
// as the variants then differ in nothing that the line meets. So the runs
// after the first need not take it: they follow the first, whose state
// stands for theirs, and only the first takes and scores the line. A line
// that may fit a tail gives each its own copy of the first one's state
// first, then every run takes it; where they come out of it in states
// alike, they follow again. What a state holds must then stay where a copy
// of it is a state of its own: the held lines in memory, the stack unspilled.

// Whether the runs may follow the first from here on: their states are
// alike and hold nothing that a copy would share or that the variants
// differ in (an opener of a tail).
bool may_follow(const VariantScore& score) {
  if (!score.follow || !score.tails.usable) return false;
  const VariantRun& first = score.runs.front();
  const HeldLines& held = first.state.held;
  if (held.store || held.stored != 0 || !held.to_store.empty() || first.stack.spilled != 0) {
    return false;
  }
  for (const OpenStructure& open : first.stack.entries) {
    if (open.sibling_group < 0 && open.opener >= score.tails.common_openers) return false;
  }
  for (std::size_t v = 1; v < score.runs.size(); ++v) {
    const VariantRun& run = score.runs[v];
    if (!(run.state == first.state) || run.stack.spilled != 0 ||
        run.stack.file != first.stack.file || run.stack.entries != first.stack.entries) {
      return false;
    }
  }
  return true;
}

// Whether the first run takes `line`, whose indentation is `present`, for
// all that follow it: the line may fit no tail, and taking it keeps the
// first one's held lines in memory (were it held) and its stack unspilled
// (each statement opens two levels at most). (A tail's words hold no
// blank: the line's leading blanks are not searched.)
inline bool first_takes_for_all(const VariantScore& score, std::string_view line,
                                const Indentation& present) {
  const VariantRun& first = score.runs.front();
  const HeldLines& held = first.state.held;
  if (held.in_memory + kHeldHead + line.size() > std::min(held.limit, kHeldLinesInMemory) ||
      first.stack.entries.size() + 2 * line.size() + 2 >= first.stack.chunk) {
    return false;
  }
  const VariantTails& tails = score.tails;
  const std::string_view text = line.substr(present.blanks);
#if defined(__SSE2__)
  // (The way that most control files take, without the turn through
  // may_fit_tails.)
  if (tails.pairs.size() == 1 && tails.way == GlanceWay::vectors32 && score.padded_lines) {
    return !may_fit_tails_32<1>(tails, text);
  }
#endif
  return !may_fit_tails(tails, text, score.padded_lines);
}

// Gives each run that follows the first a copy of the first one's state.
void give_own_states(VariantScore& score) {
  for (std::size_t v = 1; v < score.runs.size(); ++v) {
    score.runs[v].state = score.runs.front().state;
    score.runs[v].stack = score.runs.front().stack;
  }
  score.following = false;
}

// score_line for a line that the first run takes for all that follow it.
void score_line_followed(VariantScore& score, const ControlSettings& settings,
                         std::string_view line, const Indentation& present, std::int64_t tab) {
  VariantRun& run = score.runs.front();
  const ControlSettings& variant = settings.variants.front();
  ++score.followed_lines;
  // (No other run asks for this line's cuts.)
  run.state.shared_cuts = nullptr;
  const IndentedLine out = indent_statements(run.state, variant, run.stack, run.diagnostics, line);
  run.state.shared_cuts = score.shared.get();
  const bool gives_back = !out.held && run.state.release_width >= 0;
  if (gives_back || !run.diagnostics.pending.empty()) [[unlikely]] {
    note_line(run, variant, out, gives_back);
    return score_noted(run, line, present, tab);
  }
  // A line written plainly, as most are: noted and scored at once, as
  // note_line and score_noted would.
  WrittenLine& written = run.written;
  written.plain = true;
  written.writes = !out.held;
  written.blanks = out.blanks;
  written.text = out.text;
  written.message_count = 0;
  if (!out.held) score_given(run, line, present, out, tab);
}


}  // namespace

VariantTails variant_tails(const ControlSettings& settings) {
  VariantTails tails;
  const std::vector<ControlSettings>& variants = settings.variants;
  if (variants.size() < 2) return tails;
  for (const ControlSettings& variant : variants) {
    if (!variant.own_items_listed_only) return tails;
  }
  // Openers and closers pair by their places: where the lists that all
  // hold alike end, a common opener or closer may pair with one that some
  // variant lists at its end, unless no variant lists any there.
  const std::size_t openers = common_prefix(variants, ListKind::indent);
  const std::size_t closers = common_prefix(variants, ListKind::outdent);
  for (const ControlSettings& variant : variants) {
    if ((openers > closers && variant.lists[ListKind::outdent].entries.size() > closers) ||
        (closers > openers && variant.lists[ListKind::indent].entries.size() > openers)) {
      return tails;
    }
  }
  for (ListKind kind : {ListKind::indent, ListKind::outdent, ListKind::in_out}) {
    const std::size_t common = common_prefix(variants, kind);
    const std::vector<std::string>& shared = variants.front().lists[kind].entries;
    const auto shared_end = shared.begin() + static_cast<std::ptrdiff_t>(common);
    for (const ControlSettings& variant : variants) {
      const std::vector<std::string>& entries = variant.lists[kind].entries;
      for (std::size_t k = common; k < entries.size(); ++k) {
        // (A text that all list too pairs its common opener or closer with
        // another one.)
        if (std::find(shared.begin(), shared_end, entries[k]) != shared_end) return tails;
        VariantTails::Entry entry;
        entry.words = words_of(variant.capabilities, entries[k]);
        if (entry.words.empty()) return tails;
        for (std::size_t w = 1; w < entry.words.size(); ++w) {
          if (entry.words[w].size() > entry.words[entry.key].size()) entry.key = w;
        }
        tails.entries.push_back(std::move(entry));
      }
    }
  }
  for (const VariantTails::Entry& entry : tails.entries) {
    const std::string& key = entry.words[entry.key];
    if (key.size() < 2) {
      tails.pairs.clear();
      break;
    }
    const std::array<unsigned char, 2> pair = {static_cast<unsigned char>(key[0] | 0x20),
                                               static_cast<unsigned char>(key[1] | 0x20)};
    if (std::find(tails.pairs.begin(), tails.pairs.end(), pair) == tails.pairs.end()) {
      tails.pairs.push_back(pair);
    }
  }
  if (tails.pairs.size() > 4) tails.pairs.clear();
  tails.common_openers = openers;
  tails.way = widest_glance_way();
  tails.usable = true;
  return tails;
}

bool may_fit_tails(const VariantTails& tails, std::string_view line, bool padded) {
  if (tails.entries.empty()) return false;
#if defined(__SSE2__)
  if (padded && tails.way != GlanceWay::bytes) {
    switch (tails.pairs.size()) {
      case 1: return may_fit_tails_by<1>(tails, line);
      case 2: return may_fit_tails_by<2>(tails, line);
      case 3: return may_fit_tails_by<3>(tails, line);
      case 4: return may_fit_tails_by<4>(tails, line);
      default: break;
    }
  }
#else
  (void)padded;
#endif
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (tail_at(tails, line, at)) return true;
  }
  return false;
}

void start_scoring(VariantScore& score, const ControlSettings& settings,
                   const StructureStack& stack, bool padded_lines) {
  score.runs.clear();
  score.indented = false;
  score.padded_lines = padded_lines;
  score.runs.resize(settings.variants.size());
  score.alike = score.record;
  score.followed_lines = 0;
  bool alike = score.share_cuts;
  for (const ControlSettings& variant : settings.variants) {
    alike = alike && same_cutting(variant, settings.variants.front());
  }
  score.shared = alike ? std::make_unique<SharedCuts>() : nullptr;
  if (score.shared) score.shared->padded = padded_lines;
  for (VariantRun& run : score.runs) {
    run.stack = stack;
    run.state.padded_lines = padded_lines;
    // Comment lines that wait for the next code line are held as the run
    // holds them, and scored when they come back.
    run.state.held.make_store = score.make_store;
    run.state.shared_cuts = score.shared.get();
  }
  score.tails = score.alike && score.follow ? variant_tails(settings) : VariantTails{};
  score.following = score.alike && may_follow(score);
}

bool all_alike_so_far(const VariantScore& score) {
  if (!score.alike) return false;
  for (const VariantRun& run : score.runs) {
    if (run.state.held.count != 0) return false;
    // (The first one's state stands for those that follow it.)
    if (score.following) break;
  }
  return true;
}

namespace {

// score_line past the runs that follow the first, for a line whose
// indentation is `present`.
[[gnu::noinline]] void score_line_past_following(VariantScore& score,
                                                 const ControlSettings& settings,
                                                 std::string_view line, const Indentation& present,
                                                 std::int64_t tab) {
  if (score.runs.empty()) return;
  if (score.alike) {
    if (score.following) give_own_states(score);
    score_line_alike(score, settings, line, present, tab);
    if (score.alike && score.tails.usable) score.following = may_follow(score);
    return;
  }
  VariantRun& run = score.runs.front();
  const ControlSettings& variant = settings.variants.front();
  // (indent_line, without its turn through a call of its own.)
  IndentedLine out = uses_capabilities(variant)
                         ? indent_statements(run.state, variant, run.stack, run.diagnostics, line)
                         : indent_line(run.state, variant, run.stack, run.diagnostics, line);
  score_rest(score, settings, line, present, tab, 0, out);
}

}  // namespace

void score_line(VariantScore& score, const ControlSettings& settings, std::string_view line) {
  const std::int64_t tab = tab_of(settings);
  const Indentation present = indentation_of(line, tab, score.padded_lines);
  score.indented = score.indented || (!present.blank && present.column > 0);
  if (score.shared) ++score.shared->line;
  // (Following is set only while all write alike.)
  if (score.following && first_takes_for_all(score, line, present)) [[likely]] {
    return score_line_followed(score, settings, line, present, tab);
  }
  score_line_past_following(score, settings, line, present, tab);
}

bool written_alike(const WrittenLine& a, const WrittenLine& b) {
  if (a.plain != b.plain) return false;
  if (a.plain) return a.writes == b.writes && (!a.writes || (a.blanks == b.blanks && same_text(a.text, b.text)));
  if (a.steps.size() != b.steps.size() || a.messages.size() != b.messages.size()) return false;
  for (std::size_t i = 0; i < a.steps.size(); ++i) {
    const WrittenLine::Step& x = a.steps[i];
    const WrittenLine::Step& y = b.steps[i];
    if (x.messages_end != y.messages_end || x.writes != y.writes ||
        (x.writes && (x.blanks != y.blanks || !same_text(x.text, y.text)))) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.messages.size(); ++i) {
    const Diagnostic& x = a.messages[i];
    const Diagnostic& y = b.messages[i];
    if (x.text != y.text || x.line_end_first != y.line_end_first ||
        x.line_number != y.line_number) {
      return false;
    }
  }
  return true;
}

void finish_scoring(VariantScore& score, const ControlSettings& settings) {
  if (score.following) give_own_states(score);
  if (score.alike) {
    for (std::size_t v = 1; v < score.runs.size(); ++v) {
      take_figures(score.runs[v], score.runs.front());
    }
    score.alike = false;
  }
  for (std::size_t v = 0; v < score.runs.size(); ++v) {
    VariantRun& run = score.runs[v];
    const ControlSettings& variant = settings.variants[v];
    finish_file(run.state, variant, run.stack, run.diagnostics);
    score_held(run, variant, tab_of(settings));
    // (The end of the file's own messages are the same for the choice as
    // they always were: not counted.)
    run.diagnostics.pending.clear();
  }
}

std::size_t best_variant(const VariantScore& score) {
  std::size_t best = 0;
  for (std::size_t v = 1; v < score.runs.size(); ++v) {
    const VariantRun& run = score.runs[v];
    const VariantRun& so_far = score.runs[best];
    if (run.agreeing != so_far.agreeing) {
      if (run.agreeing > so_far.agreeing) best = v;
    } else if (run.same_columns != so_far.same_columns) {
      if (run.same_columns > so_far.same_columns) best = v;
    } else if (run.same_text != so_far.same_text) {
      if (run.same_text > so_far.same_text) best = v;
    } else if (run.messages < so_far.messages) {
      best = v;
    }
  }
  if (!score.indented || !score.runs[best].indents) return 0;
  return best;
}

}  // namespace colvane
