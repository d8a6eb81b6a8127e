#include "engine/statement_engine.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ascii.h"
#include "common/number_format.h"
#include "engine/case_convert.h"
#include "engine/statement_shortcut.h"
#include "engine/statements.h"

namespace colvane {

namespace {

struct Engine {
  IndentState& state;
  const ControlSettings& settings;
  const Capabilities& caps;
  StructureStack& stack;
  Diagnostics& diagnostics;

  // Levels open in this file; header levels add none. A stack that has
  // fallen below the file's base lowers the base to its depth when asked,
  // not when it falls: what opens before then stays within the old base.
  // (The levels above the base are counted as structures open and close,
  // which spares every line the depth of the stack.)
  std::int64_t depth() const {
    if (state.levels_above_base < 0) {
      state.base_depth = size();
      state.levels_above_base = 0;
    }
    // (Header levels all lie above the file's base: sibling levels never
    // outlast their file.)
    return state.levels_above_base - static_cast<std::int64_t>(state.header_entries);
  }

  bool header(const OpenStructure& open) const {
    return open.sibling_group >= 0 && caps.header_group[static_cast<std::size_t>(open.sibling_group)];
  }
  // The stack through its depth and places, which reach the structures
  // that went to the spill store too.
  std::size_t size() const { return stack.spilled + stack.entries.size(); }
  OpenStructure at(std::size_t i) const {
    return i >= stack.spilled ? stack.entries[i - stack.spilled] : structure_at(stack, i);
  }
  [[gnu::always_inline]] void push(const OpenStructure& open) {
    if (open.sibling_group >= 0) ++state.sibling_entries;
    if (header(open)) ++state.header_entries;
    ++state.levels_above_base;
    push_structure(stack, open);
  }
  [[gnu::always_inline]] void pop() {
    const OpenStructure& top = stack.entries.back();
    if (top.sibling_group >= 0) --state.sibling_entries;
    if (header(top)) --state.header_entries;
    --state.levels_above_base;
    pop_structure(stack);
  }
  std::int64_t width() const { return depth() * settings.indent_step; }

  // A structure that indent entry `k` opens on this line.
  OpenStructure opened(std::size_t k) const {
    const std::uint32_t variant = k < settings.shared_openers ? 0 : settings.variant_number + 1;
    return OpenStructure{k, state.line_number, -1, variant, stack.file};
  }

  // Structures that a file under another style variant left open, with an
  // opener of that variant's own, are known here by the opener's text.
  // (A sibling level never outlasts its file.)
  bool own(const OpenStructure& open) const {
    return open.variant == 0 || open.variant == settings.variant_number + 1;
  }
  const std::string& opener_entry(const OpenStructure& open) const {
    if (own(open)) return settings.lists[ListKind::indent].entries[open.opener];
    return (*settings.variant_lists)[open.variant - 1].indent[open.opener];
  }
  // The place of `open`'s opener in this indent list: its own, or the first
  // entry of its text (npos: none, and so no closer of these settings
  // closes it).
  std::size_t own_opener(const OpenStructure& open) const {
    if (own(open)) [[likely]] return open.opener;
    return opener_by_text(open);
  }
  [[gnu::noinline]] std::size_t opener_by_text(const OpenStructure& open) const {
    const std::vector<std::string>& openers = settings.lists[ListKind::indent].entries;
    const auto found = std::find(openers.begin(), openers.end(), opener_entry(open));
    return found == openers.end() ? std::string_view::npos
                                  : static_cast<std::size_t>(found - openers.begin());
  }

  std::string opener_text(const OpenStructure& open) const {
    if (open.sibling_group >= 0) {
      return shown_entry(
          caps.siblings[static_cast<std::size_t>(open.sibling_group)].openers.entries[open.opener]);
    }
    return shown_entry(opener_entry(open));
  }

  // An entry as a message names it: a pattern by its words, without its
  // wildcards and what stands before its first word.
  std::string shown_entry(std::string_view entry) const {
    if (!caps.patterns) return std::string(entry);
    std::string shown;
    for (char c : entry) {
      if (c == '*' || c == '@') c = ' ';
      if (shown.empty() && !caps.word_char[static_cast<unsigned char>(c)]) continue;
      if (c == ' ' && (shown.empty() || shown.back() == ' ')) continue;
      shown.push_back(c);
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    return shown.empty() ? std::string(entry) : shown;
  }

  // The closer named for an open structure: the one paired with the first
  // opener of its text, or of several the first that does not end the text
  // (END rather than Pascal's END.).
  [[gnu::noinline]] std::string_view closer_for(const OpenStructure& open) const {
    const bool here = own_opener(open) != std::string_view::npos;
    const VariantStructureLists* elsewhere =
        here ? nullptr : &(*settings.variant_lists)[open.variant - 1];
    const std::vector<std::string>& openers =
        here ? settings.lists[ListKind::indent].entries : elsewhere->indent;
    const std::vector<std::string>& closers =
        here ? settings.lists[ListKind::outdent].entries : elsewhere->outdent;
    const std::string& text = opener_entry(open);
    std::string_view found;
    for (std::size_t k = 0; k < openers.size() && k < closers.size(); ++k) {
      if (openers[k] != text) continue;
      if (found.empty()) found = closers[k];
      if (first_fit(caps, caps.final, closers[k]) < 0) return closers[k];
    }
    return found;
  }

  // Reported where it shows: at the line that meets it, or at the opener's
  // line for a structure that the end of the file leaves open.
  void report_missing(std::string_view closer, const OpenStructure& open, bool left_open = false) {
    std::string text = "Expecting ";
    text += shown_entry(closer);
    text += "... missing ";
    text += opener_text(open);
    text += " structure in line ";
    text += format_number(open.line_number);
    report_diagnostic(diagnostics, std::move(text), true,
                      left_open ? open.line_number : state.line_number);
  }

  // Whether outdent entry `closer` closes `open`; a structure whose opener
  // this control file does not list (another style variant's own) it does
  // not.
  bool fits(std::size_t closer, const OpenStructure& open) const {
    if (open.sibling_group >= 0) return false;
    const std::vector<std::uint8_t>& opens = caps.closer_opens[closer];
    if (own(open) && open.opener < opens.size()) [[likely]] return opens[open.opener] != 0;
    return fits_otherwise(closer, open);
  }
  // fits for an opener beyond the closer's table, or of another variant's.
  [[gnu::noinline]] bool fits_otherwise(std::size_t closer, const OpenStructure& open) const {
    const std::size_t place = own_opener(open);
    if (place == std::string_view::npos) return false;
    const std::vector<std::uint8_t>& opens = caps.closer_opens[closer];
    if (place < opens.size()) return opens[place] != 0;
    const std::string& text = opener_entry(open);
    for (const std::string& opener : caps.closer_fits[closer]) {
      if (opener == text) return true;
    }
    return false;
  }

  // Pops everything above `keep` entries; the innermost structure among
  // them that a closer should have closed is reported, as missing before
  // `closer` (or before its own closer when `closer` is empty).
  bool pop_to(std::size_t keep, std::string_view closer) {
    bool reported = false;
    while (size() > keep) {
      const OpenStructure& top = stack.entries.back();
      if (top.sibling_group < 0 && !reported) {
        report_missing(closer.empty() ? closer_for(top) : closer, top);
        reported = true;
      }
      pop();
    }
    return reported;
  }

  // Closes with outdent entry `k`. (Inline: mostly the innermost
  // structure is the one it closes.)
  void close(std::size_t k) {
    if (!stack.entries.empty() && fits(k, stack.entries.back())) return pop();
    close_deeper(k);
  }

  // close where the innermost structure is not the one it closes.
  [[gnu::noinline]] void close_deeper(std::size_t k) {
    std::string_view closer = settings.lists[ListKind::outdent].entries[k];
    std::size_t between = 0;  // structures above the one it fits
    for (std::size_t i = size(); i-- > 0;) {
      const OpenStructure open = at(i);
      if (!fits(k, open)) {
        if (open.sibling_group < 0) ++between;
        continue;
      }
      if (between <= 1) {
        // At most one closer is missing: the structures above close too.
        pop_to(i + 1, closer);
        pop();
      } else {
        // Deeper down it is more likely the wrong closer for the innermost
        // structure, which it closes, as the line engine does.
        std::size_t innermost = size();
        while (innermost-- > 0 && at(innermost).sibling_group >= 0) {
        }
        pop_to(innermost, closer);
      }
      return;
    }
    // Nothing open that it closes: a closer too many, which leaves the
    // open structures as they are.
    std::string text = shown_entry(closer);
    text += " without ";
    const std::vector<std::string>& openers = settings.lists[ListKind::indent].entries;
    if (k < openers.size()) text += shown_entry(openers[k]);
    text += " in line ";
    text += format_number(state.line_number);
    report_diagnostic(diagnostics, std::move(text), true, state.line_number);
  }

  // The ender named for a header or body: the one at its opener's
  // position, or the last.
  static std::string_view ender_for(const SiblingGroup& group, const OpenStructure& open) {
    const std::vector<std::string>& enders = group.enders.entries;
    return enders[std::min(open.opener, enders.size() - 1)];
  }

  static bool listed(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // Whether structure `open` (no sibling level) is a parent of `group`
  // (kParentOpener) or one it does nothing under (kNotUnderOpener), by
  // the roles that loading gave its opener's position.
  std::uint8_t opener_role(const SiblingGroup& group, const OpenStructure& open) const {
    const std::size_t opener = own_opener(open);
    if (opener < group.opener_roles.size()) return group.opener_roles[opener];
    const std::string& text = opener_entry(open);
    return static_cast<std::uint8_t>((listed(group.parents, text) ? kParentOpener : 0) |
                                     (listed(group.not_under, text) ? kNotUnderOpener : 0));
  }

  // A sibling of group `g`: closes the group's open sibling and what stands
  // above it, then opens its own level. False when the group works only
  // below parents and none is open.
  bool sibling(std::size_t g) {
    const SiblingGroup& group = caps.siblings[g];
    // (Mostly the innermost structure is a parent: the first sibling.)
    if (size() > state.base_depth && stack.entries.back().sibling_group < 0 &&
        (opener_role(group, stack.entries.back()) & kParentOpener) != 0) {
      return true;
    }
    const std::size_t base = std::min(state.base_depth, size());
    for (std::size_t i = size(); i-- > base;) {
      const OpenStructure open = at(i);
      if (open.sibling_group == static_cast<int>(g)) {
        // A header whose group has enders should have met one: its level
        // is still open, so the ender is missing (unless what stood above
        // it has been reported already).
        bool reported = pop_to(i + 1, {});
        if (!reported && (group.header || group.body) && !group.enders.entries.empty()) {
          report_missing(ender_for(group, stack.entries.back()), stack.entries.back());
        }
        pop();
        return true;
      }
      if (open.sibling_group >= 0) continue;
      const std::uint8_t role = opener_role(group, open);
      if ((role & kParentOpener) != 0) {
        pop_to(i + 1, {});
        return true;
      }
      if ((role & kNotUnderOpener) != 0) return false;
    }
    return group.parents.empty();
  }

  void push_sibling(std::size_t g, std::uint32_t position) {
    push(OpenStructure{position, state.line_number, static_cast<int>(g), 0, stack.file});
  }

  // Closes what the statement ends of the sibling levels: a header or body
  // of its enders' group, or the siblings on top whose group it ends.
  [[gnu::always_inline]] void end_siblings(const StatementKey& key) {
    if ((key.may & SetBit::all_groups(true)) == 0) return;
    // An ender of a header group closes its header as a closer would: what
    // is still open above it is reported.
    for (std::size_t g = 0; g < caps.siblings.size() && (key.may & caps.header_enders) != 0; ++g) {
      const SiblingGroup& group = caps.siblings[g];
      if (!(group.header || group.body)) continue;
      std::int64_t ender = first_fit_of(caps, SetBit::group(g, true), group.enders, key);
      if (ender < 0) continue;
      for (std::size_t i = size(); i-- > state.base_depth;) {
        if (at(i).sibling_group != static_cast<int>(g)) continue;
        pop_to(i + 1, group.enders.entries[static_cast<std::size_t>(ender)]);
        pop();
        return;
      }
    }
    while (size() > state.base_depth) {
      const OpenStructure& top = stack.entries.back();
      if (top.sibling_group < 0) return;
      const auto g = static_cast<std::size_t>(top.sibling_group);
      if (first_fit_of(caps, SetBit::group(g, true), caps.siblings[g].enders, key) < 0) return;
      pop();
    }
  }

  // Whether a structure that a closer closes is open in this file: more is
  // open than its sibling levels, which all lie above its base.
  bool structure_open() const {
    return size() - std::min(state.base_depth, size()) > state.sibling_entries;
  }

  // One statement: closes by its start, opens by its start or its end.
  // `line_width` is set for the line's first statement. `room`: the bytes
  // that may be read from the statement's start.
  void apply(std::string_view statement, bool first, std::int64_t& line_width,
             std::size_t room = 0) {
    apply_as<false>(statement, first, line_width, room);
  }
  // apply of a line's first statement, the way of most lines: a copy of
  // its own, in which what asks whether the statement is the first is
  // told when compiled.
  [[gnu::noinline]] void apply_first(std::string_view statement, std::int64_t& line_width,
                                     std::size_t room) {
    apply_as<true>(statement, true, line_width, room);
  }
  // apply, the statement a line's first where `kFirst` or `first_asked`.
  template <bool kFirst>
  [[gnu::always_inline]] inline void apply_as(std::string_view statement, bool first_asked,
                                              std::int64_t& line_width, std::size_t room) {
    const bool first = kFirst || first_asked;
    const std::size_t pair =
        static_cast<unsigned char>(statement[0]) * 256u +
        (statement.size() > 1 ? static_cast<unsigned char>(statement[1]) : 0u);
    if (!caps.structure_any_start &&
        (caps.structure_pairs[pair / 64] >> (pair % 64) & 1) == 0) {
      if (first) line_width = width();
      return;
    }
    // Every set below is asked first whether its tables let it fit at all,
    // the structure sets by the statement's first two bytes too.
    StatementKey key = room >= 16 ? statement_key_with_room(caps, statement)
                                  : statement_key(caps, statement);
    key.may &= caps.sets_kept_by_pair[caps.structure_sets_by_pair[pair]];
    const std::uint64_t may = key.may;
    auto fit = [&](std::uint64_t bit, const EntrySet& set) {
      return first_fit_of(caps, bit, set, key);
    };
    // (Mostly an opener, or a statement that may only open or stand between
    // levels: then nothing before those two sets may fit, and they are
    // asked at once.)
    if ((may & kClosingSets) == 0) return open_by(key, first, line_width);
    end_siblings(key);
    const bool final = fit(SetBit::final, caps.final) >= 0;
    if (final && !structure_open()) {
      // The end of the file's text with nothing left open: it closes the
      // sibling levels and nothing else.
      while (size() > state.base_depth) pop();
      if (first) line_width = width();
      return;
    }
    if (fit(SetBit::one_line, caps.one_line) >= 0) {
      if (first) line_width = width();
      return;
    }
    // The groups in order, only those whose openers' bit the key has (the
    // groups past those with a bit of their own share the last).
    for (std::uint64_t bits = may & SetBit::all_groups(false); bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<std::size_t>(std::countr_zero(bits));
      const std::size_t from = bit < 63 ? (bit - SetBit::kFirstGroup) / 2 : SetBit::kGroupsWithBits;
      const std::size_t to = bit < 63 ? from + 1 : caps.siblings.size();
      for (std::size_t g = from; g < to; ++g) {
        if (open_sibling(key, g, first, line_width)) return;
      }
    }
    if (std::int64_t k = fit(SetBit::outdent, caps.outdent); k >= 0) {
      close(static_cast<std::size_t>(k));
      // After the end of the text nothing may stay open.
      if (final) pop_to(std::min(state.base_depth, size()), {});
    }
    open_by(key, first, line_width);
  }

  // The end of apply: the line's width, a step less for an in-out
  // statement, and the structure that the statement opens, if any.
  [[gnu::always_inline]] void open_by(const StatementKey& key, bool first,
                                      std::int64_t& line_width) {
    if (first) {
      line_width = width();
      if (first_fit_of(caps, SetBit::in_out, caps.in_out, key) >= 0) {
        line_width -= settings.indent_step;
      }
    }
    if (std::int64_t k = indent_fit(key); k >= 0) {
      push(opened(static_cast<std::size_t>(k)));
    }
  }

  // A sibling of group `g` opens its level where the statement of `key`
  // fits one of the group's openers and may stand there (sibling).
  [[gnu::always_inline]] bool open_sibling(const StatementKey& key, std::size_t g, bool first,
                                           std::int64_t& line_width) {
    const SiblingGroup& group = caps.siblings[g];
    const std::int64_t position = first_fit_of(caps, SetBit::group(g, false), group.openers, key);
    if (position < 0) return false;
    if (size() > state.base_depth && stack.entries.back().sibling_group == static_cast<int>(g) &&
        !group.header && !group.body) {
      // Mostly the group's sibling is innermost, which this one closes and
      // takes the place of (as sibling and push_sibling would): the
      // level's count stays, its opener and line are this one's.
      if (first) line_width = (depth() - 1) * settings.indent_step;
      OpenStructure& top = stack.entries.back();
      top.opener = static_cast<std::uint32_t>(position);
      top.line_number = state.line_number;
      top.file = stack.file;
    } else {
      if (!sibling(g)) return false;
      if (first) line_width = width();
      push_sibling(g, static_cast<std::uint32_t>(position));
    }
    // A sibling found by its start may open a structure by its end too,
    // as Pascal's TYPE T = RECORD does.
    if (!caps.siblings[g].openers.wild[static_cast<std::size_t>(position)]) {
      if (std::int64_t k = indent_fit(key); k >= 0) {
        push(opened(static_cast<std::size_t>(k)));
      }
    }
    return true;
  }

  // The indent set's first fit for the statement of `key` (of this line's
  // cut, or the rest of the line).
  std::int64_t indent_fit(const StatementKey& key) const {
    return first_fit_of(caps, SetBit::indent, caps.indent, key);
  }
  // indent_fit of `statement`. (Mostly asked of a line after one that
  // hangs, whose statement changes no structure and was asked nothing:
  // keeping what apply found would cost every statement more than it
  // spares.)
  std::int64_t indent_fit(std::string_view statement) const {
    if ((sets_that_may_fit(caps, statement) & SetBit::indent) == 0) return -1;
    return indent_fit(statement_key(caps, statement));
  }

  // A statement that, with the rest of the line after it, fits an entry of
  // <TAKESLINE> (BASIC's one-line IF) takes that rest with it: the whole is
  // handled as one statement, the separators written as the first one.
  // `line_width` is set to the line's width, before any hanging steps.
  void apply_all(const SplitLine& split, std::int64_t& line_width) {
    // (Mostly a line's one statement, which takes no more.)
    if (split.statements.size() == 1) {
      return apply_first(split.statement(0), line_width,
                         split.text.size() - split.statements[0].begin);
    }
    apply_several(split, line_width);
  }
  [[gnu::noinline]] void apply_several(const SplitLine& split, std::int64_t& line_width) {
    const std::size_t count = split.statements.size();
    if (count == 0) line_width = width();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view statement = split.statement(i);
      // (By its first byte alone: the rest of the line ends otherwise. The
      // last statement is the rest of the line as it stands, which is
      // applied alike whether it takes it or not.)
      if (i + 1 < count &&
          (caps.sets_by_first[static_cast<unsigned char>(statement[0])] & SetBit::takes_line) != 0) {
        const std::string_view whole = rest_of_line(split, i);
        if (first_fit_among(caps, sets_that_may_fit(caps, whole), SetBit::takes_line,
                            caps.takes_line, whole) >= 0) {
          apply(whole, i == 0, line_width);
          return;
        }
      }
      apply(statement, i == 0, line_width);
    }
  }

  // Statement `i` of `split` and those after it, joined by the first
  // separator between blanks.
  std::string_view rest_of_line(const SplitLine& split, std::size_t i) const {
    std::string& rest = rest_scratch();
    rest.assign(split.statement(i));
    for (std::size_t k = i + 1; k < split.statements.size(); ++k) {
      rest += ' ';
      rest += caps.separators.empty() ? std::string_view() : caps.separators.front();
      rest += ' ';
      rest += split.statement(k);
    }
    return rest;
  }

  static std::string& rest_scratch() {
    thread_local std::string rest;
    return rest;
  }

  // Whether a statement is one that the structure lists know.
  bool structural(std::string_view statement) const {
    return first_fit(caps, caps.outdent, statement) >= 0 ||
           first_fit(caps, caps.indent, statement) >= 0 ||
           first_fit(caps, caps.in_out, statement) >= 0;
  }
};

// The length of `line`'s indentation: its leading blanks, and tabs among
// them under tab stops. `padded` as for count_leading_blanks. A padded line
// is looked at 32 bytes at a time, blanks and tabs in one compare, which
// takes in a whole indentation at once; the padding read past the end of
// the line is cut off by its length.
std::size_t indentation_length(const Capabilities& caps, std::string_view line, bool padded) {
  const char tab = caps.tab_stop > 0 ? '\t' : ' ';
#if defined(__SSE2__)
  if (padded) {
    static_assert(kLinePadding >= 32);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i tabs = _mm_set1_epi8(tab);
    auto lead_at = [&](std::size_t at) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
      return static_cast<std::uint32_t>(_mm_movemask_epi8(
          _mm_or_si128(_mm_cmpeq_epi8(block, blank), _mm_cmpeq_epi8(block, tabs))));
    };
    std::size_t lead = 0;
    for (;;) {
      const std::uint32_t bits = lead_at(lead) | lead_at(lead + 16) << 16;
      if (bits != 0xFFFFFFFF) {
        lead += static_cast<std::size_t>(std::countr_one(bits));
        break;
      }
      lead += 32;
      if (lead >= line.size()) break;
    }
    return std::min(lead, line.size());
  }
#endif
  std::size_t lead = count_leading_blanks(line, padded);
  while (lead < line.size() && (line[lead] == ' ' || line[lead] == tab)) ++lead;
  return lead;
}

bool line_number_first(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  return digits > 0 && (digits == text.size() || text[digits] == ' ' || text[digits] == '\t');
}

// Whether `text` begins with an entry of `list`, as the line engine's
// prefix test has it.
bool begins_with_any(const KeywordList& list, std::string_view text) {
  for (const std::string& entry : list.entries) {
    if (begins_with_entry(text, entry)) return true;
  }
  return false;
}

// A line after one that ends in a hanging statement (IF X THEN) stands a
// step deeper for each, unless it opens a structure itself (a BEGIN
// under the IF); the hanging steps end with a line that does not hang on.
// (Inline: every line that changes a structure is asked, and most follow
// no hanging line, which takes no look at their first statement.)
// `may_hang`: false where the line's last statement is known to fit no
// <HANGING> entry.
[[gnu::always_inline]] inline void hang(Engine& engine, const SplitLine& split,
                                        std::int64_t& line_width, bool may_hang) {
  IndentState& state = engine.state;
  const Capabilities& caps = engine.caps;
  std::int64_t steps = state.hanging;
  if (steps > 0) {
    if (!split.statements.empty() && engine.indent_fit(split.statement(0)) >= 0) steps = 0;
    line_width += steps * engine.settings.indent_step;
  }
  bool hangs = false;
  if (may_hang && !split.statements.empty()) {
    const std::string_view last = split.statement(split.statements.size() - 1);
    hangs = first_fit_among(caps, sets_that_may_fit(caps, last), SetBit::hanging, caps.hanging,
                            last) >= 0;
  }
  state.hanging = hangs ? steps + 1 : 0;
}

thread_local SplitLine split_scratch;

// The glance at the line at hand, which a glance that tells it sets whole:
// kept from line to line, so that no line clears it first.
thread_local LineGlance line_glance_scratch;

// split_statements, or the cut that another style variant made of the same
// code of the same line where the variants cut alike.
// `one`: a glance found the code needs no cutting, which takes no search
// for separators and block comments.
// (Inline: a call would cost more than the wrapping does.)
[[gnu::always_inline]] inline const SplitLine& cut(const IndentState& state,
                                                   const ControlSettings& settings,
                                                   std::string_view code, int& block,
                                                   bool one = false) {
  if (state.shared_cuts != nullptr) {
    return shared_cut(*state.shared_cuts, settings, code, block, one);
  }
  if (one) {
    split_one_statement(settings.capabilities, settings.inline_marker, code, split_scratch,
                        state.padded_lines);
  } else {
    split_statements(settings.capabilities, settings.inline_marker, code, block, split_scratch);
  }
  return split_scratch;
}

// glance_at, or the glance that another style variant took at the same
// code of the same line.
void take_glance(const IndentState& state, const ControlSettings& settings, std::string_view code,
                 bool want_last, CodeGlance& glance) {
  if (state.shared_cuts != nullptr) {
    return shared_glance(*state.shared_cuts, settings, code, state.padded_lines, want_last, glance);
  }
  glance_at(settings.capabilities, settings.inline_marker, code, state.padded_lines, want_last,
            glance);
}

// Whether `line`, begun inside block comment `block`, may hold its closer:
// a byte that is the closer's first in upper case. False means the line
// ends inside the comment.
bool may_close_block(const Capabilities& caps, std::string_view line, int block) {
  const std::string& close = caps.blocks[static_cast<std::size_t>(block)].close;
  if (close.empty()) return true;
  const char first = close[0];
  if (line.find(first) != std::string_view::npos) return true;
  return first >= 'A' && first <= 'Z' &&
         line.find(static_cast<char>(first + ('a' - 'A'))) != std::string_view::npos;
}

// Whether the first statement of `text` is one the structure lists know;
// `block` is left as it was.
bool first_statement_structural(const Engine& engine, std::string_view text, int block) {
  const SplitLine& split = cut(engine.state, engine.settings, text, block);
  return !split.statements.empty() && engine.structural(split.statement(0));
}

// Whether the engine's glance asks for the statement's last byte: to tell
// a continuation mark or a hanging statement by.
inline bool glance_wants_last(const Capabilities& caps) { return caps.glance_wants_last; }

// Whether code glanced at as `glance` (with the last byte where
// glance_wants_last) holds no statement that changes a structure,
// continues in the next line or hangs, after a line that left nothing
// hanging (`state`).
[[gnu::always_inline]] inline bool glance_passes(const Capabilities& caps, const IndentState& state,
                                                 const CodeGlance& glance) {
  // (A line after one that hangs is looked at further, but the glance
  // still spares it the search for separators where it is one statement.
  // Without <HANGING> entries no line hangs, without continuation marks no
  // byte is a mark's last, and a set without entries fits nothing.)
  if (state.hanging > 0 || glance.cut || may_be_structural(caps, glance)) return false;
  if (!glance.empty && caps.continuation_last[glance.last]) return false;
  return !may_fit_glanced(caps.hanging, glance);
}

// The main branch for code that a glance shows to pass (glance_passes):
// then its width is the one the structures give, and nothing else changes.
// False when the code must be looked at further; `glance` is what was seen
// (`cut` set when nothing was). `seen`: the glance at this code already
// taken, if any.
bool passed_by_glance(Engine& engine, std::string_view code, CodeGlance& glance,
                      const CodeGlance* seen) {
  const Capabilities& caps = engine.caps;
  if (!caps.glance || engine.state.block >= 0) return false;
  if (seen != nullptr) {
    glance = *seen;
  } else {
    take_glance(engine.state, engine.settings, code, glance_wants_last(caps), glance);
  }
  if (!glance_passes(caps, engine.state, glance)) return false;
  engine.state.continued = false;
  return true;
}

thread_local std::string whole_scratch;

// The column a line kept as it stands is written at: its blanks, and its
// tabs under tab stops.
std::int64_t kept_column(const Capabilities& caps, std::string_view line) {
  std::int64_t column = 0;
  for (char c : line) {
    if (c == ' ') {
      ++column;
    } else if (c == '\t' && caps.tab_stop > 0) {
      column = (column / caps.tab_stop + 1) * caps.tab_stop;
    } else {
      break;
    }
  }
  return column;
}

// A held line's mark: kept as it stands, or the length of its
// indentation, which it is given back without; one of kHeldLongLead or
// more is counted again then.
constexpr std::uint8_t kHeldKept = 255;
constexpr std::uint8_t kHeldLongLead = 254;

std::uint8_t held_mark(bool kept, std::size_t lead) {
  if (kept) return kHeldKept;
  return static_cast<std::uint8_t>(std::min<std::size_t>(lead, kHeldLongLead));
}

// The diagnostics from `first` on are the releasing line's (or the end of
// the file's): they wait until the held lines before them are given back.
void set_aside_diagnostics(IndentState& state, Diagnostics& diagnostics, std::size_t first) {
  auto from = diagnostics.pending.begin() + static_cast<std::ptrdiff_t>(first);
  for (auto it = from; it != diagnostics.pending.end(); ++it) {
    state.line_diagnostics.push_back(std::move(*it));
  }
  diagnostics.pending.erase(from, diagnostics.pending.end());
}

// Answers the shortcut's state tests for the next line (see
// IndentState::shortcut_width), after a line that may have changed the
// structures or the state. (The width asked for here is the one the next
// line would ask for first: the structures stay as they are until then.)
void settle_shortcut(const Engine& engine) {
  IndentState& state = engine.state;
  const bool open = state.shortcuts && state.padded_lines && engine.caps.glance &&
                    state.line_number > 0 && state.block < 0 && state.active &&
                    !state.continued && engine.settings.case_mode == CaseMode::none;
  state.width_after_held = open ? engine.width() : -1;
  state.shortcut_width = state.release_width < 0 ? state.width_after_held : -1;
}

// settle_shortcut after a code line that the shortcut took, which leaves
// the tests of the settings and of the file's first line as they were and
// gives back no held lines yet (end_comment_run tells that after it).
[[gnu::always_inline]] inline void settle_shortcut_taken(const Engine& engine) {
  IndentState& state = engine.state;
  const bool open = state.block < 0 && state.active && !state.continued;
  state.width_after_held = state.shortcut_width = open ? engine.width() : -1;
}

}  // namespace

void report_unclosed_statements(const StructureStack& stack, const ControlSettings& settings,
                                Diagnostics& diagnostics) {
  if (stack.entries.empty()) return;
  // (The engine only names the structure here; it works on no stack.)
  IndentState state;
  StructureStack unused;
  Engine engine{state, settings, settings.capabilities, unused, diagnostics};
  const OpenStructure& innermost = stack.entries.back();
  std::string text = "Expecting ";
  text += engine.shown_entry(engine.closer_for(innermost));
  text += "... missing ";
  text += engine.opener_text(innermost);
  text += " structure in line ";
  text += format_number(innermost.line_number);
  report_diagnostic(diagnostics, std::move(text), false, innermost.line_number);
}

namespace {

void close_levels(IndentState& state, const ControlSettings& settings, StructureStack& stack,
                  Diagnostics& diagnostics) {
  Engine engine{state, settings, settings.capabilities, stack, diagnostics};
  const std::size_t size = engine.size();
  const std::size_t base = std::min(state.base_depth, size);
  for (std::size_t i = size; i-- > base;) {
    const OpenStructure open = engine.at(i);
    if (open.sibling_group < 0) break;  // a structure left open: reported at the end of the run
    const SiblingGroup& group =
        settings.capabilities.siblings[static_cast<std::size_t>(open.sibling_group)];
    if ((group.header || group.body) && !group.enders.entries.empty()) {
      engine.report_missing(Engine::ender_for(group, open), open, true);
      break;
    }
  }
  // The sibling levels go and the structures among them stay, in order:
  // from the lowest sibling level up, each structure moves down over them
  // (read and written back through the spill store where they went there).
  std::size_t low = size;
  for (std::size_t found = 0; found < state.sibling_entries && low > base;) {
    if (engine.at(--low).sibling_group >= 0) ++found;
  }
  std::size_t kept = low;
  for (std::size_t i = low; i < size && state.sibling_entries > 0; ++i) {
    const OpenStructure open = engine.at(i);
    if (open.sibling_group < 0) set_structure_at(stack, kept++, open);
  }
  if (state.sibling_entries > 0) {
    while (structure_depth(stack) > kept) pop_structure(stack);
  }
  state.header_entries = 0;
  state.sibling_entries = 0;
  state.levels_above_base = static_cast<std::int64_t>(structure_depth(stack)) -
                            static_cast<std::int64_t>(state.base_depth);
}

}  // namespace

void close_sibling_levels(IndentState& state, const ControlSettings& settings,
                          StructureStack& stack, Diagnostics& diagnostics) {
  // Lines still held at the end of the file take the width in force, and
  // come before the file's last messages.
  const std::size_t first_diagnostic = diagnostics.pending.size();
  Engine engine{state, settings, settings.capabilities, stack, diagnostics};
  if (state.held.count > 0 && state.release_width < 0) state.release_width = engine.width();
  close_levels(state, settings, stack, diagnostics);
  if (state.release_width >= 0) set_aside_diagnostics(state, diagnostics, first_diagnostic);
  settle_shortcut(engine);
}

namespace {

// Cuts `code` that a glance did not pass (as one statement where the glance
// found it one), applies its statements to the structures, sets
// `line_width` to the line's width with its hanging steps, and tells
// whether the next line continues it.
[[gnu::always_inline]] inline void apply_code(Engine& engine, std::string_view code,
                                              const CodeGlance& glance,
                                              std::int64_t& line_width) {
  IndentState& state = engine.state;
  const Capabilities& caps = engine.caps;
  const SplitLine& split = cut(state, engine.settings, code, state.block, !glance.cut);
  engine.apply_all(split, line_width);
  // A statement that the glance found alone may hang or continue only
  // where its first and last bytes, as the glance told them, let it.
  const std::uint8_t may =
      glance.cut     ? Capabilities::kMayContinue | Capabilities::kMayHang
      : glance.empty ? 0
                     : (caps.unpassed_first[glance.first] & caps.unpassed_last[glance.last]) |
                           (caps.continuation_empty ? Capabilities::kMayContinue : 0);
  if (!caps.hanging.entries.empty()) {
    hang(engine, split, line_width, (may & Capabilities::kMayHang) != 0);
  }
  state.continued = (may & Capabilities::kMayContinue) != 0 && !split.statements.empty() &&
                    ends_with_continuation(caps, split.statement(split.statements.size() - 1));
}

// A code line that an offdent entry begins switches indentation off, and
// the width in force is kept for the ondent line. (Most control files list
// no offdent entry: the flag spares them the walk of an empty list.)
[[gnu::always_inline]] inline void take_offdent(Engine& engine, std::string_view text) {
  if (engine.caps.offdent_listed &&
      begins_with_any(engine.settings.lists[ListKind::offdent], text)) {
    engine.state.saved_width = engine.width();
    engine.state.active = false;
  }
}

// indent_statements the general way, which every line may take: the
// reference for the shortcut below. `look`: the glance at the line already
// taken, if any.
[[gnu::noinline]] IndentedLine indent_in_general(IndentState& state,
                                                 const ControlSettings& settings,
                                                 StructureStack& stack, Diagnostics& diagnostics,
                                                 std::string_view line, const LineGlance* look) {
  const Capabilities& caps = settings.capabilities;
  if (state.line_number == 0) {
    state.base_depth = structure_depth(stack);
    state.levels_above_base = 0;
  }
  ++state.line_number;
  ++state.general_lines;
  Engine engine{state, settings, caps, stack, diagnostics};
  const std::size_t lead =
      look != nullptr ? look->lead : indentation_length(caps, line, state.padded_lines);
  std::string_view text = line.substr(lead);
  IndentedLine result;
  result.text = text;
  std::int64_t line_width = engine.width();
  bool kept = false;  // the line is written as it stands
  const std::size_t first_diagnostic = diagnostics.pending.size();
  // Under <COMMENTNEXT>: the line waits with the comment lines before it.
  const bool comment_next = caps.comment_next && !caps.comment_keep;
  bool waits = false;

  if (state.block >= 0) {
    // Inside a block comment: the line stays as it is; code after the
    // comment's end still counts. A line without the closer's first byte
    // lies inside whole, and its cut would find nothing.
    kept = true;
    waits = comment_next && state.comment_run;
    if (may_close_block(caps, line, state.block)) {
      const SplitLine& split = cut(state, settings, line, state.block);
      std::int64_t ignored = 0;
      engine.apply_all(split, ignored);
    }
  } else if (!state.active) {
    line_width = 0;
    if (begins_with_any(settings.lists[ListKind::ondent], text)) {
      state.active = true;
      line_width = state.saved_width;
    }
  } else if (state.continued) {
    const SplitLine& split = cut(state, settings, text, state.block);
    state.continued =
        !split.statements.empty() &&
        ends_with_continuation(caps, split.statement(split.statements.size() - 1));
    line_width += settings.indent_step;
  } else if (text.empty()) {
    line_width = 0;
    waits = comment_next && state.comment_run;
  } else if (!caps.flush_left.entries.empty() && may_fit_whole(caps.flush_left, text) &&
             (whole_line(text, whole_scratch),
              first_fit(caps, caps.flush_left, whole_scratch) >= 0) &&
             // (NEXT: is no label, though it looks like one.)
             !first_statement_structural(engine, text, state.block)) {
    line_width = 0;
  } else if (comment_first(caps, text)) {
    // The cut is for the block state alone: a block comment may open
    // where the comment line begins.
    if (!comment_keeps_block_state(caps, settings.inline_marker, text)) {
      cut(state, settings, text, state.block);
    }
    if (caps.comment_keep) {
      kept = true;
    } else if (comment_next) {
      waits = true;
    } else if (settings.comment_placement == CommentPlacement::out) {
      line_width = 0;
    }
  } else {
    std::string_view code = text;
    if (caps.line_numbers && line_number_first(text)) {
      kept = true;
      std::size_t digits = 0;
      while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
      code = text.substr(digits);
    }
    CodeGlance glance;
    // (The glance at the line is one at its text.)
    const bool seen = look != nullptr && look->glanced && code.data() == text.data();
    if (!passed_by_glance(engine, code, glance, seen ? &look->code : nullptr)) {
      apply_code(engine, code, glance, line_width);
    }
    take_offdent(engine, text);
  }

  if (waits) {
    state.comment_run = true;
    result.held = true;
    if (state.hold_comments) {
      hold_line(state.held, state.line_number, line, held_mark(kept, lead));
      result.text = {};
      result.blanks = 0;
      settle_shortcut(engine);
      return result;
    }
  } else if (state.comment_run) {
    state.comment_run = false;
    // The lines held take this line's width: the blanks it is written
    // with, or the column it keeps.
    if (state.held.count > 0) {
      state.release_width =
          kept ? kept_column(caps, line) : std::max<std::int64_t>(line_width, 0);
    }
  }
  result.kept = kept;
  if (kept) {
    result.text = line;
    result.blanks = 0;
  } else {
    result.blanks = line_width > 0 ? static_cast<std::size_t>(line_width) : 0;
  }
  if (settings.case_mode != CaseMode::none && !kept) {
    std::size_t length = result.blanks + result.text.size();
    std::size_t room = length + std::max(kConvertSlack, kLinePadding);
    if (state.converted.size() < room) state.converted.resize(room);
    // Case conversion tells comment lines as the line engine does: by a
    // comment entry at the very start of the written line.
    bool margin_comment =
        result.blanks == 0 && begins_with_any(settings.lists[ListKind::comment], result.text);
    convert_case_into(settings, result.blanks, result.text, margin_comment, state.padded_lines,
                      state.converted.data(), state.line_number, diagnostics);
    result.text = std::string_view(state.converted.data(), length);
    result.blanks = 0;
  }
  if (state.release_width >= 0) set_aside_diagnostics(state, diagnostics, first_diagnostic);
  settle_shortcut(engine);
  return result;
}

// An answer packed as StatementLine tells, or left wide where it does not
// fit (read back by unpacked_line before the engine's next line).
thread_local IndentedLine wide_line;

constexpr std::uint64_t kHeldBit = std::uint64_t{1} << 63;

}  // namespace

[[gnu::noinline]] StatementLine packed_in_general(IndentState& state,
                                                  const ControlSettings& settings,
                                                  StructureStack& stack, Diagnostics& diagnostics,
                                                  std::string_view line, const LineGlance* look) {
  return packed_line(indent_in_general(state, settings, stack, diagnostics, line, look));
}

namespace {

// The shortcut's comment lines: `text`, the text of `line`, begins with a
// comment entry, in the state that indent_plainly asks for. Those that
// leave the block state as it is and are placed by <COMMENTNEXT> (held)
// or by the comment placement are taken, as the general way takes them,
// and answered in `answer`; false, with nothing changed, for any other.
bool indent_comment_plainly(IndentState& state, const ControlSettings& settings,
                            std::string_view line, std::string_view text, StatementLine& answer) {
  const Capabilities& caps = settings.capabilities;
  // (Mostly the first byte tells whether the cut would leave the block
  // state as it is.)
  const std::uint8_t keeps = caps.comment_keeps_first[static_cast<unsigned char>(text[0])];
  if (caps.comment_keep || keeps == Capabilities::kChangesBlockState ||
      (keeps == Capabilities::kAskBlockState &&
       !comment_keeps_block_state(caps, settings.inline_marker, text))) {
    return false;
  }
  const bool comment_next = caps.comment_next;
  // (Comment lines placed at once end a run of held ones, which the general
  // way sees to.)
  if (comment_next ? !state.hold_comments : state.comment_run) return false;
  ++state.line_number;
  if (comment_next) {
    state.comment_run = true;
    hold_padded_line(state.held, state.line_number, line,
                     held_mark(false, static_cast<std::size_t>(text.data() - line.data())));
    answer = StatementLine{nullptr, kHeldBit};
    return true;
  }
  // (The shortcut's width fits the form: indent_statement_line asks.)
  const std::uint64_t blanks = settings.comment_placement == CommentPlacement::out
                                   ? 0
                                   : static_cast<std::uint64_t>(state.shortcut_width);
  answer = StatementLine{text.data(), text.size() | blanks << 32};
  return true;
}

}  // namespace

[[gnu::noinline]] StatementLine indent_code_plainly(IndentState& state,
                                                    const ControlSettings& settings,
                                                    StructureStack& stack,
                                                    Diagnostics& diagnostics,
                                                    std::string_view text,
                                                    const CodeGlance& glance) {
  const Capabilities& caps = settings.capabilities;
  ++state.line_number;
  Engine engine{state, settings, caps, stack, diagnostics};
  // (The shortcut's width is the structures' as this line finds them.)
  std::int64_t line_width = state.shortcut_width;
  const std::size_t first_diagnostic = diagnostics.pending.size();
  apply_code(engine, text, glance, line_width);
  take_offdent(engine, text);
  const std::size_t blanks = line_width > 0 ? static_cast<std::size_t>(line_width) : 0;
  settle_shortcut_taken(engine);
  end_comment_run(state, blanks);
  if (state.release_width >= 0) set_aside_diagnostics(state, diagnostics, first_diagnostic);
  // (Hanging steps may take the width past what the form holds.)
  if (blanks > kMostPackedSize) [[unlikely]] {
    IndentedLine out;
    out.text = text;
    out.blanks = blanks;
    return packed_line(out);
  }
  return StatementLine{text.data(), text.size() | std::uint64_t{blanks} << 32};
}

[[gnu::noinline]] StatementLine indent_plainly_told(IndentState& state,
                                                    const ControlSettings& settings,
                                                    StructureStack& stack,
                                                    Diagnostics& diagnostics,
                                                    std::string_view line, const LineGlance& look,
                                                    std::string_view text) {
  const Capabilities& caps = settings.capabilities;
  // may_fit_whole of the flush-left set, by the last byte of the text that
  // is no blank or tab, which the glance told.
  const bool flush_left =
      caps.flush_left_listed && look.trimmed > 0 &&
      caps.flush_left.may_end[static_cast<unsigned char>(ascii_upper(text[look.trimmed - 1]))];
  const std::size_t first = static_cast<unsigned char>(text[0]);
  StatementLine answer;
  if (flush_left) {
  } else if (!caps.no_comment_or_number_first[first] &&
             (caps.comment_alone_first[first] ||
              // (A glance that finds no statement in text that begins with
              // no blank found a comment entry there; one that finds a
              // statement found none, and no comment entry is asked for.)
              (look.code.empty && !look.code.cut && first != ' ' && first != '\t') ||
              ((look.code.cut || look.code.empty) && comment_first(caps, text)))) {
    if (indent_comment_plainly(state, settings, line, text, answer)) return answer;
  } else if (!caps.no_comment_or_number_first[first] && caps.line_numbers &&
             line_number_first(text)) {
  } else if (!glance_passes_quickly(caps, state, look.code)) {
    return indent_code_plainly(state, settings, stack, diagnostics, text, look.code);
  } else if (caps.offdent_listed && begins_with_any(settings.lists[ListKind::offdent], text)) {
  } else {
    return indent_passed(state, text, state.shortcut_width);
  }
  return packed_in_general(state, settings, stack, diagnostics, line, &look);
}

[[gnu::noinline]] StatementLine indent_in_general_only(const StatementWork& work,
                                                       std::string_view line) {
  IndentState& state = work.state;
  const ControlSettings& settings = work.settings;
  const Capabilities& caps = settings.capabilities;
  if (state.shortcuts && state.padded_lines && caps.glance) {
    LineGlance look;
    const bool want_last = glance_wants_last(caps);
    if (state.shared_cuts != nullptr
            ? shared_line_glance(*state.shared_cuts, settings, line, want_last, look)
            : glance_at_line(caps, settings.inline_marker, line, want_last, look)) {
      return packed_in_general(state, settings, work.stack, work.diagnostics, line, &look);
    }
  }
  return packed_in_general(state, settings, work.stack, work.diagnostics, line, nullptr);
}

StatementLine indent_statement_line(const StatementWork& work, std::string_view line) {
  return shortcut_line(work, line_glance_scratch, line);
}

StatementLine packed_line(const IndentedLine& out) {
  if (out.blanks > kMostPackedSize || out.text.size() > kMostPackedSize) [[unlikely]] {
    wide_line = out;
    return StatementLine{nullptr, kWideForm};
  }
  return StatementLine{out.text.data(), out.text.size() | std::uint64_t{out.blanks} << 32 |
                                            (out.held ? kHeldBit : 0)};
}

IndentedLine unpacked_line(StatementLine answer) {
  if (answer.form == kWideForm) [[unlikely]] return wide_line;
  IndentedLine out;
  out.held = (answer.form & kHeldBit) != 0;
  out.blanks = static_cast<std::size_t>(answer.form >> 32 & kMostPackedSize);
  out.text = std::string_view(answer.text, static_cast<std::size_t>(answer.form & 0xFFFFFFFFu));
  return out;
}

std::string_view held_line_given(const IndentState& state) { return state.held.given; }

namespace {

// The case of a held line given back as `out`, converted; out of line, as
// most control files convert none.
[[gnu::noinline]] void convert_held_case(IndentState& state, const ControlSettings& settings,
                                         Diagnostics& diagnostics, std::int64_t line_number,
                                         IndentedLine& out) {
  const std::string_view text = out.text;
  const std::size_t length = out.blanks + text.size();
  const std::size_t room = length + std::max(kConvertSlack, kLinePadding);
  if (state.held_converted.size() < room) state.held_converted.resize(room);
  const bool margin_comment =
      out.blanks == 0 && begins_with_any(settings.lists[ListKind::comment], text);
  convert_case_into(settings, out.blanks, text, margin_comment, false, state.held_converted.data(),
                    line_number, diagnostics);
  out.text = std::string_view(state.held_converted.data(), length);
  out.blanks = 0;
}

}  // namespace

bool take_held_statement_line(IndentState& state, const ControlSettings& settings,
                              Diagnostics& diagnostics, IndentedLine& out) {
  if (state.release_width < 0) return false;
  std::string_view text;
  std::int64_t line_number = 0;
  std::uint8_t mark = 0;
  if (!next_held_line(state.held, text, line_number, mark)) {
    for (Diagnostic& d : state.line_diagnostics) diagnostics.pending.push_back(std::move(d));
    state.line_diagnostics.clear();
    state.release_width = -1;
    state.shortcut_width = state.width_after_held;
    return false;
  }
  const bool kept = mark == kHeldKept;
  // (A line given back is padded.)
  if (!kept) {
    text.remove_prefix(mark < kHeldLongLead ? mark
                                            : indentation_length(settings.capabilities, text, true));
  }
  out.kept = kept;
  out.held = false;
  out.text = text;
  out.blanks = 0;
  // A blank line is written empty, and a line inside a block comment as it
  // stands.
  if (kept || text.empty()) return true;
  out.blanks = static_cast<std::size_t>(state.release_width);
  if (settings.case_mode != CaseMode::none) {
    convert_held_case(state, settings, diagnostics, line_number, out);
  }
  return true;
}

}  // namespace colvane
