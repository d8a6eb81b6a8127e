// The line engine on a (control file, input file) pair: the bytes before the
// first Ctrl-Z are the control file (which ends there anyway), the bytes after
// it the input; without a Ctrl-Z the whole is the input and the control file
// is empty.
//
// Each input line is run through indent_line as the driver does, once on
// lines that end their heap blocks and once on padded lines whose padding is
// made of entry bytes, and checked:
//   - the keyword lookup of each line is what a scan of each list in order
//     gives;
//   - each written line is its input line with the leading blanks replaced
//     and its case converted as the plain walk over the written line does;
//   - padded and unpadded lines give the same bytes and diagnostics;
//   - reading the output back gives the written lines, and reindenting them
//     gives the same bytes and the same diagnostics, as long as no input line
//     ends with a line feed (reading such a line back joins it to the next),
//     holds a CR that reading back would take for a line end, or begins
//     with a byte-order mark once the reader has taken one off.
// Control files with capabilities for real code go through the statement
// engine: there a written line may also keep its own indentation (a line
// inside a block comment), leading tabs count as indentation under tab
// stops, the file's style variant is chosen as a run chooses it, and the
// statements of each line fit the entries that the plain matcher says.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"
#include "common/spill_store.h"
#include "control/control_loader.h"
#include "engine/diagnostics.h"
#include "engine/indent_engine.h"
#include "engine/statement_engine.h"
#include "engine/statement_shortcut.h"
#include "engine/statements.h"
#include "engine/structure_stack.h"
#include "engine/style_variants.h"
#include "fuzz_support.h"
#include "reference/reference_engine.h"

namespace {

using colvane::CaseMode;

// Widths grow without limit by design, and so does a file of a thousand
// openers at a step of 32767; past these sizes the input says nothing new.
constexpr std::int64_t kWidthLimit = 1 << 20;
constexpr std::size_t kOutputLimit = 4u << 20;

struct Noted {
  std::size_t line = 0;  // index of the line it was raised for; end of run: the count
  std::string text;
  bool line_end_first = false;
  bool operator==(const Noted&) const = default;
};

struct Pass {
  const colvane::ControlSettings* settings = nullptr;  // the variant taken
  std::string bytes;
  std::vector<std::string> written;  // each line as written, without CR LF
  std::vector<Noted> diagnostics;
  bool complete = true;
  std::vector<bool> waiting;       // lines whose width a later line decided (<COMMENTNEXT>)
  std::vector<bool> inside_block;  // lines that began inside a block comment
};

// How a pass treats the lines that wait for a later line under
// <COMMENTNEXT>: held in memory, held with all but a few bytes spilled to a
// store, or placed at once (as style variants are scored).
enum class Holding { memory, spilled, none };

// A spill store in memory.
struct MemoryStore : colvane::SpillStore {
  std::string bytes;
  bool write_at(std::uint64_t offset, const void* from, std::size_t size) override {
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    std::memcpy(bytes.data() + offset, from, size);
    return true;
  }
  bool read_at(std::uint64_t offset, void* to, std::size_t size) override {
    if (offset + size > bytes.size()) return false;
    std::memcpy(to, bytes.data() + offset, size);
    return true;
  }
};

// The line as the engine is given it: padded with entry bytes, or at the
// very end of its heap block, where a read past it is a sanitizer's report.
struct GivenLine {
  std::string padded;
  std::optional<colvane::reference::LineAtBlockEnd> exact;
  std::string_view view;
};

void give(const colvane::ControlSettings& settings, const std::string& line, bool padded,
          GivenLine& given) {
  if (padded) {
    given.padded = colvane::reference::padded_copy(settings.lists, settings.inline_marker, line);
    given.view = std::string_view(given.padded.data(), line.size());
  } else {
    given.view = given.exact.emplace(line).view();
  }
}

// The glance at a whole line, read from its first byte each way (padded
// with the bytes a glance looks for), tells its indentation as the engine
// counts it (blanks, and tabs under tab stops) and of its text what
// glance_at tells.
void check_line_glance(const colvane::ControlSettings& settings, std::string_view line) {
  const colvane::Capabilities& caps = settings.capabilities;
  std::size_t lead = line.find_first_not_of(caps.tab_stop > 0 ? " \t" : " ");
  if (lead == std::string_view::npos) lead = line.size();
  const std::string_view text = line.substr(lead);
  std::vector<unsigned char> pad_bytes = caps.cut_bytes;
  pad_bytes.insert(pad_bytes.end(), caps.stop_bytes.begin(), caps.stop_bytes.end());
  pad_bytes.insert(pad_bytes.end(), caps.cut_before_bytes.begin(), caps.cut_before_bytes.end());
  pad_bytes.push_back(' ');
  pad_bytes.push_back('\t');
  std::string padded(line);
  for (std::size_t k = 0; k < colvane::kLinePadding; ++k) {
    padded.push_back(static_cast<char>(pad_bytes[k % pad_bytes.size()]));
  }
  for (bool want_last : {true, false}) {
    colvane::CodeGlance glance;
    colvane::glance_at(caps, settings.inline_marker, text, false, want_last, glance);
    const auto widest = static_cast<int>(colvane::widest_glance_way());
    for (int way = 0; way <= widest; ++way) {
      colvane::LineGlance seen;
      if (!colvane::glance_at_line(caps, settings.inline_marker,
                                   std::string_view(padded).substr(0, line.size()), want_last,
                                   seen, static_cast<colvane::GlanceWay>(way))) {
        FUZZ_CHECK(lead >= 64 && line.size() > 64);
        continue;
      }
      const std::size_t last = text.find_last_not_of(" \t");
      FUZZ_CHECK(seen.lead == lead && seen.glanced == !text.empty() &&
                 seen.trimmed == (last == std::string_view::npos ? 0 : last + 1));
      if (!seen.glanced) continue;
      const colvane::CodeGlance& got = seen.code;
      FUZZ_CHECK(got.cut == glance.cut && got.empty == glance.empty &&
                 got.first == glance.first && got.second == glance.second &&
                 got.second_known == glance.second_known && got.third == glance.third &&
                 got.third_known == glance.third_known && got.last == glance.last);
    }
  }
}

// The statement engine's lines: the text after the indentation (blanks, and
// tabs under tab stops) stays, converted as the plain walk does, and what
// stands before it is blanks, or the line's own indentation, unconverted
// with the rest, where the line is kept as it stands. Each statement of the
// line fits the entries that the plain matcher says.
void check_statements(const colvane::ControlSettings& settings, std::string_view line,
                      const colvane::IndentedLine& out, int block) {
  const colvane::Capabilities& caps = settings.capabilities;
  if (caps.glance) check_line_glance(settings, line);
  // A line begun inside a block comment that holds no byte whose upper case
  // begins the closer lies inside whole, as the engine takes it uncut.
  if (block >= 0) {
    const std::string& close = caps.blocks[static_cast<std::size_t>(block)].close;
    bool may_close = close.empty();
    for (char c : line) may_close = may_close || colvane::ascii_upper(c) == close[0];
    if (!may_close) {
      int after = block;
      FUZZ_CHECK(colvane::reference::cut_statements(caps, settings.inline_marker, line, after)
                     .empty() &&
                 after == block);
    }
  }
  std::size_t first = line.find_first_not_of(caps.tab_stop > 0 ? " \t" : " ");
  if (first == std::string_view::npos) first = line.size();
  std::string written(out.blanks, ' ');
  written += out.text;
  if (written == line) return;
  std::string_view trimmed = line.substr(first);
  FUZZ_CHECK(written.size() >= trimmed.size());
  std::string expected(written.size() - trimmed.size(), ' ');
  expected += trimmed;
  if (settings.case_mode != CaseMode::none) {
    bool unbalanced = false;
    expected = colvane::reference::converted(settings, expected, unbalanced);
  }
  FUZZ_CHECK(written == expected);
  colvane::SplitLine split;
  int plain_block = block;
  const std::vector<std::string> plain =
      colvane::reference::cut_statements(caps, settings.inline_marker, trimmed, plain_block);
  // A comment line left uncut keeps the block state, as the plain cutter has it.
  if (block < 0 && colvane::comment_first(caps, trimmed) &&
      colvane::comment_keeps_block_state(caps, settings.inline_marker, trimmed)) {
    FUZZ_CHECK(plain_block == -1);
  }
  if (block < 0 && caps.glance) {
    // A glance that needs no cutting tells the one statement's bytes.
    colvane::CodeGlance glance;
    colvane::glance_at(caps, settings.inline_marker, trimmed, false, true, glance);
    FUZZ_CHECK(glance.cut || plain.size() == (glance.empty ? 0u : 1u));
    // A statement that the glance finds is begun by no comment entry, as
    // the shortcut takes it without asking.
    FUZZ_CHECK(glance.cut || glance.empty || !colvane::comment_first(caps, trimmed));
    if (!glance.cut && !glance.empty) {
      const std::string& only = plain[0];
      FUZZ_CHECK(glance.first == static_cast<unsigned char>(only[0]) &&
                 glance.last == static_cast<unsigned char>(only.back()));
      FUZZ_CHECK(!glance.second_known ||
                 glance.second == (only.size() > 1 ? static_cast<unsigned char>(only[1]) : 0));
      FUZZ_CHECK(!glance.third_known ||
                 glance.third == (only.size() > 2 ? static_cast<unsigned char>(only[2]) : 0));
      // A statement the glance finds changes no structure fits no entry of
      // the structure sets.
      if (!colvane::may_be_structural(caps, glance)) {
        std::vector<const colvane::EntrySet*> sets = {&caps.indent, &caps.outdent, &caps.in_out,
                                                      &caps.one_line, &caps.final};
        for (const colvane::SiblingGroup& group : caps.siblings) {
          sets.push_back(&group.openers);
          sets.push_back(&group.enders);
        }
        for (const colvane::EntrySet* set : sets) {
          FUZZ_CHECK(colvane::reference::first_pattern_fit(caps, *set, only) < 0);
        }
      }
      // A statement the glance finds cannot hang fits no hanging entry.
      FUZZ_CHECK(colvane::may_fit_glanced(caps.hanging, glance) ||
                 colvane::reference::first_pattern_fit(caps, caps.hanging, only) < 0);
    }
    // Read in whole blocks past the end, the same glance: padding full of
    // cut and stop bytes and first bytes of cutting words is no part of the
    // code.
    std::vector<unsigned char> pad_bytes = caps.cut_bytes;
    pad_bytes.insert(pad_bytes.end(), caps.stop_bytes.begin(), caps.stop_bytes.end());
    pad_bytes.insert(pad_bytes.end(), caps.cut_before_bytes.begin(), caps.cut_before_bytes.end());
    pad_bytes.push_back(' ');
    std::string padded_code(trimmed);
    for (std::size_t k = 0; k < colvane::kLinePadding; ++k) {
      padded_code.push_back(static_cast<char>(pad_bytes[k % pad_bytes.size()]));
    }
    colvane::CodeGlance in_blocks;
    colvane::glance_at(caps, settings.inline_marker,
                       std::string_view(padded_code).substr(0, trimmed.size()), true, true,
                       in_blocks);
    FUZZ_CHECK(in_blocks.cut == glance.cut && in_blocks.empty == glance.empty &&
               in_blocks.first == glance.first && in_blocks.second == glance.second &&
               in_blocks.second_known == glance.second_known &&
               in_blocks.third == glance.third && in_blocks.third_known == glance.third_known &&
               in_blocks.last == glance.last);
    // Each way of reading the code that this processor takes tells the same.
    const auto widest = static_cast<int>(colvane::widest_glance_way());
    for (int way = 0; way <= widest; ++way) {
      for (bool padded : {false, true}) {
        colvane::CodeGlance seen;
        colvane::glance_at(caps, settings.inline_marker,
                           padded ? std::string_view(padded_code).substr(0, trimmed.size())
                                  : trimmed,
                           padded, true, seen, static_cast<colvane::GlanceWay>(way));
        FUZZ_CHECK(seen.cut == glance.cut && seen.empty == glance.empty &&
                   seen.first == glance.first && seen.second == glance.second &&
                   seen.second_known == glance.second_known && seen.third == glance.third &&
                   seen.third_known == glance.third_known && seen.last == glance.last);
      }
    }
    // Such code, cut without looking for separators, is the same statement.
    if (!glance.cut && !glance.empty) {
      colvane::SplitLine one;
      colvane::split_one_statement(caps, settings.inline_marker, trimmed, one);
      FUZZ_CHECK(one.statements.size() == 1 && one.statement(0) == plain[0]);
      // Read in whole blocks past the end too, afresh and where a cut before
      // left its room.
      for (int again = 0; again < 2; ++again) {
        colvane::split_one_statement(caps, settings.inline_marker,
                                     std::string_view(padded_code).substr(0, trimmed.size()), one,
                                     true);
        FUZZ_CHECK(one.statements.size() == 1 && one.statement(0) == plain[0]);
      }
      // And each way of the padded cut that this processor takes, likewise.
      for (int way = 0; way <= widest; ++way) {
        colvane::SplitLine each;
        for (int again = 0; again < 2; ++again) {
          colvane::split_one_statement_padded(
              caps, settings.inline_marker, std::string_view(padded_code).substr(0, trimmed.size()),
              each, static_cast<colvane::GlanceWay>(way));
          FUZZ_CHECK(each.statements.size() == 1 && each.statement(0) == plain[0]);
        }
      }
    }
  }
  colvane::split_statements(caps, settings.inline_marker, trimmed, block, split);
  FUZZ_CHECK(split.statements.size() == plain.size() && block == plain_block);
  for (std::size_t i = 0; i < split.statements.size(); ++i) {
    std::string_view statement = split.statement(i);
    FUZZ_CHECK(statement == plain[i]);
    // Each set's first fit, and where the set tables turn a set away (its
    // bit), none.
    namespace bit = colvane::SetBit;
    std::vector<std::pair<const colvane::EntrySet*, std::uint64_t>> sets = {
        {&caps.indent, bit::indent},         {&caps.outdent, bit::outdent},
        {&caps.in_out, bit::in_out},         {&caps.one_line, bit::one_line},
        {&caps.final, bit::final},           {&caps.takes_line, bit::takes_line},
        {&caps.hanging, bit::hanging},       {&caps.flush_left, 0}};  // (no bit of its own)
    for (std::size_t g = 0; g < caps.siblings.size(); ++g) {
      sets.emplace_back(&caps.siblings[g].openers, bit::group(g, false));
      sets.emplace_back(&caps.siblings[g].enders, bit::group(g, true));
    }
    const std::uint64_t may = colvane::sets_that_may_fit(caps, statement);
    const colvane::StatementKey key = colvane::statement_key(caps, statement);
    FUZZ_CHECK(key.may == may);
    // The key read in two loads, where the cut's text has room past the
    // statement as the engine asks it then, is the same key.
    if (split.text.size() - split.statements[i].begin >= 16) {
      const colvane::StatementKey roomy = colvane::statement_key_with_room(caps, statement);
      FUZZ_CHECK(roomy.may == key.may && roomy.start == key.start && roomy.more == key.more);
    }
    FUZZ_CHECK(colvane::ends_with_continuation(caps, statement) ==
               colvane::ends_with_any(caps.continuation, statement));
    for (const auto& [set, set_bit] : sets) {
      const std::int64_t fit = colvane::reference::first_pattern_fit(caps, *set, statement);
      FUZZ_CHECK(colvane::first_fit(caps, *set, statement) == fit);
      FUZZ_CHECK(fit < 0 || set_bit == 0 || (may & set_bit) != 0);
      // And by the statement's key, as the engine asks, or by the sets that
      // may fit it (a lone star and plain text told by its last bytes).
      FUZZ_CHECK(set_bit == 0 || colvane::first_fit_of(caps, set_bit, *set, key) == fit);
      FUZZ_CHECK(set_bit == 0 ||
                 colvane::first_fit_among(caps, may, set_bit, *set, statement) == fit);
      // The structure sets that fit are among those its first two bytes
      // tell, and the sibling groups among those they keep.
      const std::size_t pair =
          static_cast<unsigned char>(statement[0]) * 256u +
          (statement.size() > 1 ? static_cast<unsigned char>(statement[1]) : 0u);
      if (fit >= 0 && (set_bit & colvane::kPairSets) != 0) {
        FUZZ_CHECK(!caps.structure_sets_by_pair.empty() &&
                   (caps.structure_sets_by_pair[pair] & set_bit) != 0);
      }
      if (fit >= 0 && (set_bit & (bit::all_groups(false) | bit::all_groups(true))) != 0) {
        FUZZ_CHECK(!caps.structure_sets_by_pair.empty() &&
                   (caps.pair_group_sets[(caps.structure_sets_by_pair[pair] >> 5) & 3] &
                    set_bit) != 0);
      }
      // The engine keeps those bits in one load, as apply asks; a statement
      // that apply sends straight to the openers (none of kClosingSets kept)
      // fits no other structure set.
      if (fit >= 0 && (set_bit & colvane::kStructureSets) != 0) {
        const std::uint64_t kept = may & caps.sets_kept_by_pair[caps.structure_sets_by_pair[pair]];
        FUZZ_CHECK((kept & set_bit) != 0);
        FUZZ_CHECK((set_bit & (bit::indent | bit::in_out)) != 0 ||
                   (kept & colvane::kClosingSets & set_bit) != 0);
      }
    }
  }
}

// The statement engine's answer in two words tells its line as the record
// does.
void check_answer(const colvane::IndentedLine& out) {
  const colvane::StatementLine answer = colvane::packed_line(out);
  FUZZ_CHECK(colvane::plain_line(answer) == !out.held);
  const colvane::IndentedLine back = colvane::unpacked_line(answer);
  FUZZ_CHECK(back.held == out.held && back.blanks == out.blanks &&
             back.text.data() == out.text.data() && back.text.size() == out.text.size());
}

void check_against_reference(const colvane::ControlSettings& settings, std::string_view line,
                             bool padded, const colvane::IndentedLine& out, int block) {
  if (colvane::uses_capabilities(settings)) return check_statements(settings, line, out, block);
  std::string_view trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
  colvane::KeywordMatches found;
  colvane::find_entries(settings.index, trimmed, found, padded);
  FUZZ_CHECK(found == colvane::reference::first_fits(settings.lists, trimmed));

  std::size_t length = out.blanks + out.text.size();
  FUZZ_CHECK(length >= trimmed.size());
  std::string expected(length - trimmed.size(), ' ');
  expected += trimmed;
  if (settings.case_mode != CaseMode::none) {
    bool unbalanced = false;
    expected = colvane::reference::converted(settings, expected, unbalanced);
  }
  std::string written(out.blanks, ' ');
  written += out.text;
  FUZZ_CHECK(written == expected);
}

// The settings a run takes for a file of `lines`: with style variants, the
// one that agrees best with the file's indentation, as the driver chooses.
// (So the second pass may take another variant that writes the same bytes
// with other messages.)
// `padded`: the shared scoring is given the lines padded, as the driver
// gives them.
const colvane::ControlSettings& settings_for(const colvane::ControlSettings& settings,
                                             const std::vector<std::string>& lines, bool padded) {
  if (settings.variants.size() < 2) return settings;
  colvane::VariantScore score;
  // (Noting what each variant writes, as the driver has it, which must
  // change no figure.)
  score.record = true;
  colvane::start_scoring(score, settings, colvane::StructureStack{}, padded);
  // Each variant cutting for itself: the plain way that sharing the cuts
  // must agree with, figure for figure.
  colvane::VariantScore plain;
  plain.share_cuts = false;
  colvane::start_scoring(plain, settings, colvane::StructureStack{});
  // Every run taking every line: the plain way that the runs following the
  // first must agree with, line by line.
  colvane::VariantScore every;
  every.record = true;
  every.follow = false;
  colvane::start_scoring(every, settings, colvane::StructureStack{}, padded);
  for (const std::string& line : lines) {
    GivenLine given;
    give(settings, line, padded, given);
    colvane::score_line(score, settings, given.view);
    colvane::score_line(every, settings, given.view);
    colvane::score_line(plain, settings, line);
    FUZZ_CHECK(score.alike == every.alike);
    FUZZ_CHECK(!score.alike ||
               colvane::written_alike(score.runs.front().written, every.runs.front().written));
  }
  FUZZ_CHECK(colvane::all_alike_so_far(score) == colvane::all_alike_so_far(every));
  // Every variant wrote every line alike and none holds a line at the end:
  // the driver takes the first variant's reading for the real pass, which
  // holds only where all score alike.
  const bool kept = colvane::all_alike_so_far(score);
  colvane::finish_scoring(score, settings);
  colvane::finish_scoring(plain, settings);
  for (const colvane::VariantRun& run : score.runs) {
    const colvane::VariantRun& first = score.runs.front();
    FUZZ_CHECK(!kept || (run.agreeing == first.agreeing && run.same_columns == first.same_columns &&
                         run.same_text == first.same_text && run.messages == first.messages &&
                         run.indents == first.indents));
  }
  FUZZ_CHECK(!kept || colvane::best_variant(score) == 0);
  FUZZ_CHECK(score.indented == plain.indented && score.runs.size() == plain.runs.size());
  for (std::size_t v = 0; v < score.runs.size(); ++v) {
    const colvane::VariantRun& a = score.runs[v];
    const colvane::VariantRun& b = plain.runs[v];
    FUZZ_CHECK(a.agreeing == b.agreeing && a.same_columns == b.same_columns &&
               a.same_text == b.same_text && a.messages == b.messages && a.indents == b.indents);
  }
  return settings.variants[colvane::best_variant(score)];
}

// `shortcuts` as IndentState has it.
Pass reindent(const colvane::ControlSettings& all, const std::vector<std::string>& lines,
              bool padded, Holding holding = Holding::memory, bool shortcuts = true) {
  const colvane::ControlSettings& settings = settings_for(all, lines, padded);
  Pass pass;
  pass.settings = &settings;
  colvane::IndentState state;
  state.padded_lines = padded;
  state.shortcuts = shortcuts;
  state.hold_comments = holding != Holding::none;
  if (holding == Holding::spilled) {
    state.held.limit = 8;
    state.held.make_store = [] { return std::make_unique<MemoryStore>(); };
  }
  colvane::StructureStack stack;
  colvane::Diagnostics diagnostics;
  const colvane::StatementWork work{state, settings, stack, diagnostics};
  colvane::LineGlance look;
  auto take = [&](std::size_t line) {
    for (const colvane::Diagnostic& d : diagnostics.pending) {
      pass.diagnostics.push_back(Noted{line, d.text, d.line_end_first});
    }
    diagnostics.pending.clear();
  };
  std::vector<int> blocks;  // the block-comment state each line began in
  std::size_t next_written = 0;  // the first line not yet written
  // `view`: the line as the engine was given it, or for a held line (which
  // the statement engine alone holds) the line itself.
  auto write = [&](std::size_t i, const colvane::IndentedLine& out, std::string_view view) {
    FUZZ_CHECK(i == next_written);
    ++next_written;
    check_against_reference(settings, view, padded, out, blocks[i]);
    std::string written(out.blanks, ' ');
    written += out.text;
    pass.bytes += written;
    pass.bytes += "\r\n";
    pass.written.push_back(std::move(written));
  };
  // The lines held before line `i` (or the end), in order, then line `i`'s
  // own messages.
  auto write_held = [&](std::size_t i) {
    colvane::IndentedLine held;
    while (colvane::take_held_line(state, settings, diagnostics, held)) {
      take(next_written);
      write(next_written, held, lines[next_written]);
    }
    FUZZ_CHECK(next_written == i);
    take(i);
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (state.indent_width > kWidthLimit || state.saved_width > kWidthLimit ||
        pass.bytes.size() > kOutputLimit) {
      pass.complete = false;
      return pass;
    }
    GivenLine given;
    give(settings, lines[i], padded, given);
    blocks.push_back(state.block);
    pass.inside_block.push_back(state.block >= 0);
    // (The statement engine's lines as the driver takes them: through the
    // shortcut inline, with one glance kept for all the file's lines.)
    colvane::IndentedLine out =
        colvane::uses_capabilities(settings)
            ? colvane::unpacked(colvane::shortcut_line<false>(work, look, given.view))
            : colvane::indent_line(state, settings, stack, diagnostics, given.view);
    FUZZ_CHECK(state.line_number == static_cast<std::int64_t>(i) + 1);
    if (colvane::uses_capabilities(settings)) check_answer(out);
    pass.waiting.push_back(out.held);
    if (out.held && state.hold_comments) {
      take(i);
      continue;
    }
    write_held(i);
    // (The held lines' texts are their own; this line's still stands.)
    write(i, out, given.view);
  }
  colvane::finish_file(state, settings, stack, diagnostics);
  take(lines.size());
  write_held(lines.size());
  FUZZ_CHECK(!state.held.lost);
  colvane::report_unclosed_structures(stack, settings, diagnostics);
  take(lines.size());
  return pass;
}

// Under <COMMENTNEXT>: held lines, in memory or spilled, are written as
// the plain placement over the whole file says, from a pass that placed
// them at once; every other line is written alike in both.
void check_comment_next(const colvane::ControlSettings& settings,
                        const std::vector<std::string>& lines, const Pass& held) {
  if (!held.complete || held.settings != &settings) return;
  Pass placed = reindent(settings, lines, false, Holding::none);
  if (!placed.complete || placed.settings != held.settings) return;
  FUZZ_CHECK(placed.waiting == held.waiting);
  const colvane::Capabilities& caps = settings.capabilities;
  const std::vector<std::string> expected = colvane::reference::comment_next_lines(
      caps, lines, placed.written, placed.waiting, placed.inside_block);
  // At the end of the file the width in force is known only to the engine
  // once a line inside a block comment there may have changed it.
  std::size_t tail = lines.size();
  while (tail > 0 && held.waiting[tail - 1]) --tail;
  bool tail_known = true;
  for (std::size_t k = tail; k < lines.size(); ++k) tail_known = tail_known && !held.inside_block[k];
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!held.waiting[k]) {
      FUZZ_CHECK(held.written[k] == placed.written[k]);
      continue;
    }
    if (k >= tail && !tail_known) continue;
    const std::string& got = held.written[k];
    const std::string& want = expected[k];
    FUZZ_CHECK(colvane::reference::text_column(caps, got) ==
               colvane::reference::text_column(caps, want));
    FUZZ_CHECK(got.size() == want.size());
    for (std::size_t c = 0; c < got.size(); ++c) {
      FUZZ_CHECK(colvane::ascii_upper(got[c]) == colvane::ascii_upper(want[c]));
    }
  }
}

// Upper case can turn a marker spelt in small letters into the marker, so
// the second pass may stop its quote walk where the first did not: the bytes
// stay the same, but the quote report of that line may not. Those lines are
// the only ones whose quote reports are not compared.
std::vector<Noted> comparable(const std::vector<Noted>& all, const std::vector<bool>& moved) {
  std::vector<Noted> kept;
  for (const Noted& d : all) {
    bool quote_report = d.text.starts_with("Unbalanced Quotes in line ");
    if (quote_report && d.line < moved.size() && moved[d.line]) continue;
    kept.push_back(d);
  }
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = all.find('\x1a');
  std::string_view control =
      cut == std::string_view::npos ? std::string_view() : all.substr(0, cut);
  std::string_view input = cut == std::string_view::npos ? all : all.substr(cut + 1);

  colvane::ControlSettings settings;
  if (!colvane::parse_control_text(control, settings).ok()) return 0;

  const std::vector<std::string> lines = fuzz::read_lines(input);
  Pass first = reindent(settings, lines, false);
  // (The padded pass spills its held lines, which must change nothing.)
  Pass padded = reindent(settings, lines, true, Holding::spilled);
  FUZZ_CHECK(padded.complete == first.complete);
  FUZZ_CHECK(padded.bytes == first.bytes);
  FUZZ_CHECK(padded.diagnostics == first.diagnostics);
  if (colvane::uses_capabilities(settings)) {
    // The statement engine's shortcut writes every line it takes as the
    // general way does, padded lines and all.
    Pass general = reindent(settings, lines, true, Holding::memory, false);
    FUZZ_CHECK(general.complete == padded.complete);
    FUZZ_CHECK(general.written == padded.written && general.bytes == padded.bytes);
    FUZZ_CHECK(general.waiting == padded.waiting);
    FUZZ_CHECK(general.diagnostics == padded.diagnostics);
  }
  if (settings.capabilities.comment_next) check_comment_next(*first.settings, lines, first);
  if (!first.complete) return 0;
  for (const std::string& line : lines) {
    if (!line.empty() && line.back() == '\n') return 0;
    // A CR that does not follow a line feed: past the start of an LF file,
    // where it is text; written with CR LF it would end a line.
    std::size_t cr = line.find('\r');
    if (cr != std::string::npos && (cr == 0 || line[cr - 1] != '\n')) return 0;
  }
  // A first line that begins with a byte-order mark (after the one the
  // reader took off) would lose it when read back.
  if (!first.written.empty() && first.written[0].starts_with(colvane::kUtf8Bom)) return 0;

  const std::vector<std::string> read_back = fuzz::read_lines(first.bytes);
  FUZZ_CHECK(read_back == first.written);
  Pass second = reindent(settings, read_back, true);
  FUZZ_CHECK(second.complete);
  FUZZ_CHECK(second.bytes == first.bytes);

  std::vector<bool> moved(lines.size(), false);
  // (The marker is the variant's own: <INLINECOMM> may stand in one alone.)
  const std::string& marker = first.settings->inline_marker;
  if (settings.case_mode == CaseMode::upper && !marker.empty()) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      std::size_t a = lines[i].find_first_not_of(' ');
      std::size_t b = read_back[i].find_first_not_of(' ');
      std::string_view given = a == std::string::npos ? "" : std::string_view(lines[i]).substr(a);
      std::string_view again =
          b == std::string::npos ? "" : std::string_view(read_back[i]).substr(b);
      moved[i] = given.find(marker) != again.find(marker);
    }
  }
  if (second.settings != first.settings) return 0;
  FUZZ_CHECK(comparable(second.diagnostics, moved) == comparable(first.diagnostics, moved));
  return 0;
}
