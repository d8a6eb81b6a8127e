/*
 * Turns capability keywords and their items into lookup tables indexed by byte, byte pair and byte
 * triple. While settings are read, apply_capability_keyword tells switches from section starts and
 * add_capability_item files raw text under a section. finish_capabilities then builds the entry
 * sets from those lists and derives the tables from the sets, so it has to run after the last
 * item. Its work depends on `in_use`, which a recognised switch or section keyword sets. The steps
 * inside it are ordered, because later tables read earlier ones.
 */
#include "control/capabilities.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/ascii.h"
#include "control/control_settings.h"

namespace colvane {

namespace {

struct SectionKeyword {
  std::string_view keyword;
  CapabilitySection section;
};

// Matched by exact text, so the order of rows does not matter. <HEADER> and <BODY> share the
// sibling section and are told apart by their keyword in apply_capability_keyword. The array size
// must grow with the list: a size too large would leave a row with an empty keyword, which an
// empty item would match.
constexpr std::array<SectionKeyword, 17> kSections = {{
    {"<HANGING>", CapabilitySection::hanging},
    {"<TAKESLINE>", CapabilitySection::takes_line},
    {"<HEADER>", CapabilitySection::sibling},
    {"<BODY>", CapabilitySection::sibling},
    {"<NOTUNDER>", CapabilitySection::not_under},
    {"<FINAL>", CapabilitySection::final},
    {"<ENDEDBY>", CapabilitySection::ended_by},
    {"<WORDCHARS>", CapabilitySection::word_chars},
    {"<SEPARATOR>", CapabilitySection::separator},
    {"<CUTBEFORE>", CapabilitySection::cut_before},
    {"<SIBLING>", CapabilitySection::sibling},
    {"<UNDER>", CapabilitySection::under},
    {"<ONELINE>", CapabilitySection::one_line},
    {"<FLUSHLEFT>", CapabilitySection::flush_left},
    {"<CONTINUE>", CapabilitySection::continuation},
    {"<BLOCK>", CapabilitySection::block},
    {"<TABSTOP>", CapabilitySection::tab_stop},
}};

// Returns false and changes nothing when the item is no switch. Switches are only ever turned on
// here, so repeating one has no effect.
bool switch_keyword(std::string_view item, Capabilities& caps) {
  if (item == "<WORDS>") {
    caps.whole_words = true;
  } else if (item == "<PATTERNS>") {
    caps.patterns = true;
  } else if (item == "<SHARECLOSE>") {
    caps.share_closers = true;
  } else if (item == "<COMMENTKEEP>") {
    caps.comment_keep = true;
  } else if (item == "<COMMENTNEXT>") {
    caps.comment_next = true;
  } else if (item == "<LINENUMBERS>") {
    caps.line_numbers = true;
  } else {
    return false;
  }
  return true;
}

bool wildcard(char c) { return c == '*' || c == '@'; }

// Prepares a list of entries for quick rejection by first byte, last byte and packed words.
// Positions in `heads`, `wild` and `star_tail` run parallel to `entries`, so each must gain
// exactly one element per entry. With `patterns` false, '*' and '@' are ordinary bytes.
EntrySet make_set(const std::vector<std::string>& entries, bool patterns) {
  EntrySet set;
  set.entries = entries;
  set.wild.assign(entries.size(), false);
  for (std::size_t p = 0; p < entries.size(); ++p) {
    const std::string& entry = entries[p];
    bool wild = false;
    for (char c : entry) wild = wild || (patterns && wildcard(c));
    set.wild[p] = wild;
    EntrySet::Head& head = set.heads.emplace_back();
    // Packs up to 16 bytes into two words, the first byte lowest: "IF" gives bytes 0x4649 and mask
    // 0xFFFF. `solid` leaves out the blanks, so "A B" has mask 0xFFFFFF but solid 0xFF00FF. A wild
    // entry keeps zero words, as its bytes do not stand at fixed places.
    for (std::size_t k = 0; k < entry.size() && k < 16 && !wild; ++k) {
      const std::uint64_t byte = static_cast<unsigned char>(entry[k]);
      const auto shift = static_cast<unsigned>(8 * (k % 8));
      (k < 8 ? head.bytes : head.more) |= byte << shift;
      (k < 8 ? head.mask : head.more_mask) |= std::uint64_t{0xFF} << shift;
      if (entry[k] != ' ') (k < 8 ? head.solid : head.more_solid) |= std::uint64_t{0xFF} << shift;
    }
    head.size = static_cast<std::uint32_t>(entry.size());
    head.blanks = static_cast<std::uint32_t>(std::count(entry.begin(), entry.end(), ' '));
    // Marks entries that the two words describe completely. A longer entry would be cut off, and a
    // NUL byte would look the same in the words as an unused place.
    head.whole = !wild && !entry.empty() && entry.size() <= 16 && entry.back() != ' ' &&
                 entry.find('\0') == std::string::npos;
    // A star followed only by literal bytes, such as "*THEN", comes down to comparing the end of a
    // text.
    set.star_tail.push_back(wild && entry.size() >= 2 && entry[0] == '*' &&
                            entry.find_first_of("*@", 1) == std::string::npos);
    // Only a pattern that ends in a literal byte tells anything about a last byte. One plain
    // entry, or one pattern ending in a wildcard, therefore opens the table to every byte.
    if (!wild || wildcard(entry.back())) {
      set.may_end.fill(true);
    } else {
      set.may_end[static_cast<unsigned char>(entry.back())] = true;
    }
    auto position = static_cast<std::uint32_t>(p);
    // Entries that begin with a wildcard or, with patterns on, a blank cannot be filed under one
    // first byte. They go to `any_start`, which has to be considered whatever the first byte is.
    if (patterns && (wildcard(entry[0]) || entry[0] == ' ')) {
      set.any_start.push_back(position);
    } else {
      set.candidates[static_cast<unsigned char>(entry[0])].push_back(position);
    }
  }
  // Applies when the list is a single star-tail entry whose tail has 2 to 8 bytes, which fits one
  // word.
  if (entries.size() == 1 && set.star_tail[0] && entries[0].size() >= 3 &&
      entries[0].size() <= 9) {
    // (Little-endian words: a statement's last eight bytes read as one.)
    const std::string_view tail = std::string_view(entries[0]).substr(1);
    set.lone_star_tail = 0;
    set.tail_size = static_cast<std::uint32_t>(tail.size());
    for (std::size_t k = 0; k < tail.size(); ++k) {
      // Places the tail at the high end of the word, where the last bytes of a text land. For
      // "*THEN" the tail has 4 bytes, so 'T' is shifted by 32 and 'N' by 56, and the mask covers
      // the upper four bytes.
      const auto shift = static_cast<unsigned>(8 * (8 - tail.size() + k));
      set.tail_word |= std::uint64_t{static_cast<unsigned char>(tail[k])} << shift;
      set.tail_mask |= std::uint64_t{0xFF} << shift;
    }
  }
  return set;
}

// Digits only; anything else, or nothing, leaves tabs as text.
std::int64_t tab_stop_value(std::string_view item) {
  std::int64_t value = 0;
  for (char c : item) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the value cannot grow past 2559 and a long run of digits cannot
    // overflow. "8" gives 8, while "256" gives 0.
    if (value > 255) return 0;
  }
  return value;
}

// Capabilities::structure_triples and structure_any_third, from the same
// sets as structure_pairs.
void finish_triples(Capabilities& caps) {
  auto set_bit = [](std::array<std::uint64_t, 256 * 256 / 64>& bits, std::size_t bit) {
    bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
  };
  auto special = [&](char c) { return c == ' ' || (caps.patterns && wildcard(c)); };
  // Files each entry under its first two bytes and, where the third is literal, under all three.
  // "FOR" sets one triple bit; "IF" has no third byte, so it sets the any-third bit of its pair,
  // 73 * 256 + 70 = 18758. Entries in `any_start` are not visited, as they belong to no first
  // byte.
  auto take = [&](const EntrySet& set) {
    for (std::size_t c = 0; c < 256; ++c) {
      for (std::uint32_t position : set.candidates[c]) {
        const std::string& entry = set.entries[position];
        if (entry.size() < 2 || special(entry[1])) {
          // (Any second byte may follow, and so any third.)
          for (std::size_t second = 0; second < 256; ++second) {
            set_bit(caps.structure_any_third, c * 256 + second);
          }
          continue;
        }
        const std::size_t pair = c * 256 + static_cast<unsigned char>(entry[1]);
        if (entry.size() < 3 || special(entry[2])) {
          set_bit(caps.structure_any_third, pair);
        } else {
          set_bit(caps.structure_triples,
                  structure_triple_bit(pair, static_cast<unsigned char>(entry[2])));
        }
      }
    }
  };
  for (const EntrySet* set :
       {&caps.indent, &caps.outdent, &caps.in_out, &caps.one_line, &caps.final}) {
    take(*set);
  }
  for (const SiblingGroup& group : caps.siblings) {
    take(group.openers);
    take(group.enders);
  }
}

// Capabilities::shortcut_first and the tables after it, from the sets
// built.
void finish_shortcut_tables(ControlSettings& settings) {
  Capabilities& caps = settings.capabilities;
  for (std::size_t c = 0; c < 256; ++c) {
    const auto upper = static_cast<unsigned char>(ascii_upper(static_cast<char>(c)));
    bool offdent = false;
    for (const std::string& entry : settings.lists[ListKind::offdent].entries) {
      // An empty offdent entry counts as a match for any first byte.
      offdent = offdent || entry.empty() || static_cast<unsigned char>(entry[0]) == upper;
    }
    // True where the first byte could begin a comment, a line number when those are on, or an
    // offdent entry.
    caps.shortcut_first[c] = !caps.no_comment_or_number_first[c] || offdent;
    caps.shortcut_last[c] =
        c != ' ' && c != '\t' && caps.flush_left_listed && caps.flush_left.may_end[upper];
    const bool hangs_first = !caps.hanging.any_start.empty() || !caps.hanging.candidates[c].empty();
    // An entry with no fixed first byte may open anywhere, so this flag is added for every byte in
    // both tables below.
    const std::uint8_t opens = caps.structure_any_start ? Capabilities::kMayOpen : 0;
    caps.unpassed_first[c] = static_cast<std::uint8_t>(
        Capabilities::kMayContinue | (hangs_first ? Capabilities::kMayHang : 0) | opens);
    caps.unpassed_last[c] = static_cast<std::uint8_t>(
        (caps.continuation_last[c] ? Capabilities::kMayContinue : 0) |
        (caps.hanging.may_end[c] ? Capabilities::kMayHang : 0) | opens);
    // (As comment_keeps_block_state asks, in its order.)
    std::uint8_t keeps = Capabilities::kKeepsBlockState;
    if (!caps.blocks.empty() && caps.byte_kind[c] != kSpecialByte) {
      keeps = Capabilities::kChangesBlockState;
    } else if (!caps.blocks.empty() && (c == '"' || c == '\'' || caps.cut_byte[c])) {
      keeps = Capabilities::kAskBlockState;
    }
    caps.comment_keeps_first[c] = keeps;
  }
}

// The tables of the statement engine's glance at a line.
void finish_glance(ControlSettings& settings) {
  Capabilities& caps = settings.capabilities;
  auto add = [](std::array<bool, 256>& table, std::vector<unsigned char>& list, char first) {
    auto c = static_cast<unsigned char>(first);
    // Adds an upper-case letter in both cases, so 'T' lists 'T' and 't'. The table check keeps the
    // list free of duplicates, which matters because its length is limited.
    for (unsigned char b : {c, c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c}) {
      if (!table[b]) list.push_back(b);
      table[b] = true;
    }
  };
  for (const BlockPair& pair : caps.blocks) {
    if (!pair.open.empty()) add(caps.cut_byte, caps.cut_bytes, pair.open[0]);
  }
  for (const std::string& separator : caps.separators) {
    if (!separator.empty()) add(caps.cut_byte, caps.cut_bytes, separator[0]);
  }
  // (The double quote first: the glance compares it apart from the rest.)
  add(caps.stop_byte, caps.stop_bytes, '"');
  add(caps.stop_byte, caps.stop_bytes, '\'');
  if (!settings.inline_marker.empty()) {
    add(caps.stop_byte, caps.stop_bytes, settings.inline_marker[0]);
  }
  // The glance needs both lists to fit their fixed number of lanes; longer lists turn it off
  // rather than being cut short.
  caps.glance = caps.cut_bytes.size() <= kMostGlanceBytes &&
                caps.stop_bytes.size() <= kMostGlanceBytes;
  std::vector<unsigned char> unused;
  for (const std::string& word : caps.cut_before) {
    if (word.empty()) continue;
    add(caps.cut_before_first, caps.cut_before_bytes, ascii_upper(word[0]));
    // A word that begins with a byte outside words needs no word boundary before it, so it may
    // start anywhere.
    if (!caps.word_char[static_cast<unsigned char>(word[0])]) {
      add(caps.cut_before_anywhere, unused, ascii_upper(word[0]));
    }
    // A word is unsure when it starts outside the word bytes or holds a blank or a stop byte. One
    // such word marks its first byte, in both cases, for all words beginning with it.
    bool unsure = !caps.word_char[static_cast<unsigned char>(word[0])];
    for (const char c : word) {
      unsure = unsure || c == ' ' || c == '\t' || caps.stop_byte[static_cast<unsigned char>(c)];
    }
    if (unsure) add(caps.cut_before_unsure, unused, ascii_upper(word[0]));
  }
  // Fills one group of lanes, repeating the last byte when the list is short, so a spare lane
  // finds nothing new. An empty list gives lanes of zero bytes, and a list that is too long leaves
  // its lanes untouched.
  auto lanes = [&](std::size_t list, const std::vector<unsigned char>& bytes) {
    if (bytes.size() > kMostGlanceBytes) return;
    for (std::size_t k = 0; k < kMostGlanceBytes; ++k) {
      const unsigned char byte = bytes.empty() ? 0 : bytes[std::min(k, bytes.size() - 1)];
      caps.glance_lanes[list * kMostGlanceBytes + k].bytes.fill(byte);
    }
  };
  lanes(0, caps.cut_bytes);
  lanes(1, caps.stop_bytes);
  // Letters are listed in both cases, which differ in bit 5 alone, which
  // pairs no other bytes with them: compared with bit 5 set, the lower
  // case alone finds both.
  auto letter = [](unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Folding is possible only if every listed byte is a letter. For words starting with T and E the
  // list T, t, E, e then shrinks to t, e.
  const bool fold = !caps.cut_before_bytes.empty() &&
                    std::all_of(caps.cut_before_bytes.begin(), caps.cut_before_bytes.end(), letter);
  std::vector<unsigned char> folded;
  for (const unsigned char c : caps.cut_before_bytes) {
    if (c >= 'a' && c <= 'z') folded.push_back(c);
  }
  const std::vector<unsigned char>& word_bytes = fold ? folded : caps.cut_before_bytes;
  caps.glance_word_fold.bytes.fill(fold ? 0x20 : 0);
  caps.cut_lanes[0].bytes.fill('\t');
  caps.cut_lanes[1].bytes.fill(' ');
  // Adding 31 maps 'a' to 128 and 'z' to 153, which are -128 and -103 as signed bytes. The next
  // lane holds 154, or -102, so one signed comparison separates the lower-case letters from all
  // other bytes.
  caps.cut_lanes[2].bytes.fill(static_cast<unsigned char>(128 - 'a'));
  caps.cut_lanes[3].bytes.fill(static_cast<unsigned char>(-128 + 26 + 256));
  const std::size_t word_count = caps.cut_before.empty() ? 0 : word_bytes.size();
  lanes(2, word_bytes);
  const std::size_t longer = std::max(caps.cut_bytes.size(), caps.stop_bytes.size());
  if (longer <= kMostGlanceBytes && word_count <= kMostGlanceBytes) {
    // Combines two sizes into one number: the longer of the cut and stop lists in steps of two,
    // times four, plus the words' bytes in pairs, rounded up. Lists of 3 and 2 bytes with 3 word
    // bytes give 1 * 4 + 2 = 6. `longer` is at least 2, because both quotes are stop bytes.
    caps.glance_compares = static_cast<std::uint8_t>((longer - 1) / 2 * 4 + (word_count + 1) / 2);
  }
  caps.glance_marker_quote = settings.inline_marker == "'";
  for (std::size_t c = 0; c < 256; ++c) {
    caps.glance_class[c] = static_cast<std::uint8_t>(
        (caps.cut_byte[c] ? kGlanceCut : 0) | (c == '"' ? kGlanceDoubleQuote : 0) |
        (caps.stop_byte[c] && c != '"' ? kGlanceOtherStop : 0) |
        (caps.cut_before_first[c] ? kGlanceWord : 0));
  }
  // `glance` is tested here because it guarantees that the list fits the array; the same holds for
  // the stop bytes below.
  for (std::size_t k = 0; k < caps.cut_bytes.size() && caps.glance; ++k) {
    caps.glance_repeated[k].fill(caps.cut_bytes[k]);
  }
  for (std::size_t k = 0; k < caps.stop_bytes.size() && caps.glance; ++k) {
    caps.glance_repeated[kMostGlanceBytes + k].fill(caps.stop_bytes[k]);
  }
  // (A blank that may begin something would have to be looked at before
  // the statement's first byte.)
  for (char c : {' ', '\t'}) {
    const auto blank = static_cast<unsigned char>(c);
    // (Nor may a blank be part of a word, or a <CUTBEFORE> word's start
    // would be told by more than the byte before it.)
    caps.glance = caps.glance && !caps.cut_byte[blank] && !caps.stop_byte[blank] &&
                  !caps.starts[blank] && !(caps.whole_words && caps.word_char[blank]);
  }
  for (std::size_t c = 0; c < 256; ++c) {
    const bool blank = c == ' ' || c == '\t';
    // Differs from `byte_kind` in that only stop bytes are special, so brackets and separators
    // count as plain unless they are stop bytes too.
    caps.glance_kind[c] = caps.stop_byte[c] ? kSpecialByte : blank ? kPlainBlank : kPlainByte;
    for (std::size_t k = 0; k < 256 / 64 && !caps.structure_first[c]; ++k) {
      // The second bytes of one first byte take 256 bits, which is four words starting at c * 4.
      // Any bit set means that some structure entry begins with this byte.
      caps.structure_first[c] = caps.structure_pairs[c * 4 + k] != 0;
    }
  }
  for (const std::string& mark : caps.continuation) {
    // Only the last byte of a mark is recorded. An empty mark has none, so it gets a flag of its
    // own.
    if (!mark.empty()) caps.continuation_last[static_cast<unsigned char>(mark.back())] = true;
    caps.continuation_empty = caps.continuation_empty || mark.empty();
  }
  caps.glance_wants_last = !caps.continuation.empty() || !caps.hanging.entries.empty();
  caps.flush_left_listed = !caps.flush_left.entries.empty();
  caps.offdent_listed = !settings.lists[ListKind::offdent].entries.empty();
  for (std::size_t c = 0; c < 256; ++c) {
    const auto upper = static_cast<unsigned char>(ascii_upper(static_cast<char>(c)));
    // Comment entries are looked up by the upper-case form, so both cases of a letter get the same
    // answer.
    caps.no_comment_or_number_first[c] = caps.comment.candidates[upper].empty() &&
                                         !(caps.line_numbers && c >= '0' && c <= '9');
    for (const std::uint32_t k : caps.comment.candidates[upper]) {
      const std::string& entry = caps.comment.entries[k];
      // A one-byte comment entry is settled by the first byte alone, unless whole words are asked
      // for and the byte is a word byte; then the byte after it matters too.
      caps.comment_alone_first[c] =
          caps.comment_alone_first[c] ||
          (entry.size() == 1 &&
           (!caps.whole_words || !caps.word_char[static_cast<unsigned char>(entry[0])]));
    }
  }
  // Has to follow the loops above, which fill the tables it reads.
  finish_shortcut_tables(settings);
  finish_triples(caps);
}

// Capabilities::sets_by_first and sets_by_last, from the sets built.
void set_bits(Capabilities& caps) {
  auto add = [&](const EntrySet& set, std::uint64_t bit) {
    for (std::size_t c = 0; c < 256; ++c) {
      // One entry without a fixed first byte puts the set's bit on every first byte.
      if (!set.any_start.empty() || !set.candidates[c].empty()) caps.sets_by_first[c] |= bit;
      if (set.may_end[c]) caps.sets_by_last[c] |= bit;
    }
  };
  add(caps.indent, SetBit::indent);
  add(caps.outdent, SetBit::outdent);
  add(caps.in_out, SetBit::in_out);
  add(caps.one_line, SetBit::one_line);
  add(caps.final, SetBit::final);
  add(caps.takes_line, SetBit::takes_line);
  add(caps.hanging, SetBit::hanging);
  for (std::size_t g = 0; g < caps.siblings.size() && g < SetBit::kGroupsWithBits; ++g) {
    add(caps.siblings[g].openers, SetBit::group(g, false));
    add(caps.siblings[g].enders, SetBit::group(g, true));
  }
  for (std::size_t g = 0; g < caps.siblings.size(); ++g) {
    if (caps.siblings[g].header || caps.siblings[g].body) {
      caps.header_enders |= SetBit::group(g, true);
    }
  }
  // Groups past kGroupsWithBits have no bit of their own. If there are any, the shared bit is set
  // for every byte, so they are never ruled out by these tables.
  for (std::size_t c = 0; c < 256 && caps.siblings.size() > SetBit::kGroupsWithBits; ++c) {
    caps.sets_by_first[c] |= SetBit::other_groups;
    caps.sets_by_last[c] |= SetBit::other_groups;
  }
}

}  // namespace

bool is_variant_keyword(std::string_view item) { return item == "<VARIANT>"; }

// Sets `in_use` along with the switch; without it finish_capabilities would return before building
// anything.
bool apply_capability_switch(std::string_view item, Capabilities& caps) {
  if (!switch_keyword(item, caps)) return false;
  caps.in_use = true;
  return true;
}

// Tries the switches first, then the sections. `section` is written only when a section keyword is
// found, so after a switch or an ordinary item the caller's section still stands.
CapabilityKeyword apply_capability_keyword(std::string_view item, Capabilities& caps,
                                           CapabilitySection& section) {
  if (apply_capability_switch(item, caps)) return CapabilityKeyword::switch_keyword;
  for (const SectionKeyword& entry : kSections) {
    if (item != entry.keyword) continue;
    section = entry.section;
    caps.in_use = true;
    // Each <SIBLING> starts a group of its own.
    if (section == CapabilitySection::sibling && caps.siblings.size() < kMostSiblingGroups) {
      SiblingGroup& group = caps.siblings.emplace_back();
      group.header = item == "<HEADER>";
      group.body = item == "<BODY>";
    }
    return CapabilityKeyword::section;
  }
  return CapabilityKeyword::none;
}

// Stores the raw text only; the sets are built later by finish_capabilities. Sibling, parent and
// ender items go to the newest group, and one is created if an item arrives before any group
// exists.
void add_capability_item(std::string item, CapabilitySection section, Capabilities& caps) {
  switch (section) {
    case CapabilitySection::word_chars:
      for (char c : item) {
        // A blank between listed characters is skipped, so it does not become a word byte.
        if (c != ' ') caps.word_char[static_cast<unsigned char>(c)] = true;
      }
      break;
    case CapabilitySection::separator:
      caps.separators.push_back(std::move(item));
      break;
    case CapabilitySection::cut_before:
      caps.cut_before.push_back(std::move(item));
      break;
    case CapabilitySection::sibling:
      if (caps.siblings.empty()) caps.siblings.emplace_back();
      caps.siblings.back().openers.entries.push_back(std::move(item));
      break;
    case CapabilitySection::under:
      if (caps.siblings.empty()) caps.siblings.emplace_back();
      caps.siblings.back().parents.push_back(std::move(item));
      break;
    case CapabilitySection::not_under:
      if (caps.siblings.empty()) caps.siblings.emplace_back();
      caps.siblings.back().not_under.push_back(std::move(item));
      break;
    case CapabilitySection::ended_by:
      if (caps.siblings.empty()) caps.siblings.emplace_back();
      caps.siblings.back().enders.entries.push_back(std::move(item));
      break;
    case CapabilitySection::one_line:
      caps.one_line_items.push_back(std::move(item));
      break;
    case CapabilitySection::flush_left:
      caps.flush_left_items.push_back(std::move(item));
      break;
    case CapabilitySection::final:
      caps.final_items.push_back(std::move(item));
      break;
    case CapabilitySection::hanging:
      caps.hanging_items.push_back(std::move(item));
      break;
    case CapabilitySection::takes_line:
      caps.takes_line_items.push_back(std::move(item));
      break;
    case CapabilitySection::continuation:
      caps.continuation.push_back(std::move(item));
      break;
    case CapabilitySection::block:
      caps.block_items.push_back(item);
      // Items pair up in order of arrival, opening text first. With BEGIN, END, the first waits in
      // `block_items` and the second completes the pair; an odd last item forms none.
      if (caps.block_items.size() % 2 == 0) {
        caps.blocks.push_back(
            BlockPair{caps.block_items[caps.block_items.size() - 2], std::move(item)});
      }
      break;
    case CapabilitySection::tab_stop:
      // A later item replaces an earlier one, and an invalid one sets the value back to 0.
      caps.tab_stop = tab_stop_value(item);
      break;
    case CapabilitySection::none:
      break;
  }
}

void finish_capabilities(ControlSettings& settings) {
  Capabilities& caps = settings.capabilities;
  if (!caps.in_use) return;
  for (int c = 0; c < 256; ++c) {
    bool letter_or_digit =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 128;
    // Adds to the bytes given under <WORDCHARS> and clears none of them. Bytes from 128 up count
    // as letters.
    if (letter_or_digit) caps.word_char[static_cast<std::size_t>(c)] = true;
  }
  const bool p = caps.patterns;
  caps.indent = make_set(settings.lists[ListKind::indent].entries, p);
  caps.outdent = make_set(settings.lists[ListKind::outdent].entries, p);
  caps.in_out = make_set(settings.lists[ListKind::in_out].entries, p);
  // Comment entries are built without patterns, so a '*' that starts a comment stays a literal
  // star.
  caps.comment = make_set(settings.lists[ListKind::comment].entries, false);
  caps.one_line = make_set(caps.one_line_items, p);
  caps.flush_left = make_set(caps.flush_left_items, p);
  caps.final = make_set(caps.final_items, p);
  caps.takes_line = make_set(caps.takes_line_items, p);
  caps.hanging = make_set(caps.hanging_items, p);
  for (SiblingGroup& group : caps.siblings) {
    // Replaces the set that so far held only raw entries. make_set builds a complete new set
    // before the assignment, so reading from the same group is fine.
    group.openers = make_set(group.openers.entries, p);
    group.enders = make_set(group.enders.entries, p);
  }
  if (caps.in_use) caps.structure_sets_by_pair.assign(256 * 256, 0);
  std::uint8_t set_bit = 0;  // of the set asked, in structure_sets_by_pair
  // Records which first two bytes can begin an entry of the set: one bit per pair in
  // `structure_pairs`, and in `structure_sets_by_pair` which kinds of set the pair may belong to.
  // A set with an entry of no fixed start is added to every pair in the second table but only
  // raises `structure_any_start` for the first.
  auto structure = [&](const EntrySet& set) {
    auto pair = [&](std::size_t first, std::size_t second) {
      const std::size_t bit = first * 256 + second;
      caps.structure_pairs[bit / 64] |= std::uint64_t{1} << (bit % 64);
      if (set_bit != 0 && caps.in_use) caps.structure_sets_by_pair[bit] |= set_bit;
    };
    if (set_bit != 0 && caps.in_use && !set.any_start.empty()) {
      for (std::uint8_t& sets : caps.structure_sets_by_pair) sets |= set_bit;
    }
    for (std::size_t c = 0; c < 256; ++c) {
      for (std::uint32_t position : set.candidates[c]) {
        const std::string& entry = set.entries[position];
        // A blank fits a blank or none, and a wildcard anything: then any
        // second byte may follow.
        const bool any_second = entry.size() == 1 || entry[1] == ' ' ||
                                (caps.patterns && wildcard(entry[1]));
        if (!any_second) {
          pair(c, static_cast<unsigned char>(entry[1]));
          continue;
        }
        for (std::size_t second = 0; second < 256; ++second) pair(c, second);
      }
    }
    caps.structure_any_start = caps.structure_any_start || !set.any_start.empty();
  };
  // (In the order of their SetBit.)
  for (const EntrySet* set : {&caps.indent, &caps.outdent, &caps.in_out, &caps.one_line, &caps.final}) {
    // Gives the five sets the bits 1, 2, 4, 8 and 16 in turn. Changing the order of the list
    // changes their meaning.
    set_bit = static_cast<std::uint8_t>(set_bit == 0 ? 1 : set_bit << 1);
    structure(*set);
  }
  for (std::size_t g = 0; g < caps.siblings.size(); ++g) {
    const SiblingGroup& group = caps.siblings[g];
    set_bit = kPairGroupOpeners;
    structure(group.openers);
    set_bit = kPairGroupEnders;
    structure(group.enders);
    caps.header_levels = caps.header_levels || group.header;
    caps.header_group[g] = group.header;
  }
  set_bits(caps);
  for (std::size_t by_pair = 0; by_pair < caps.pair_group_sets.size(); ++by_pair) {
    // Starts with all bits and removes the groups the index rules out: bit 0 stands for openers,
    // bit 1 for enders. The shared bit of the other groups covers both, so it goes only when
    // neither is possible.
    std::uint64_t sets = ~std::uint64_t{0};
    if ((by_pair & 1) == 0) sets &= ~(SetBit::all_groups(false) & ~SetBit::other_groups);
    if ((by_pair & 2) == 0) sets &= ~(SetBit::all_groups(true) & ~SetBit::other_groups);
    if (by_pair == 0) sets &= ~SetBit::other_groups;
    caps.pair_group_sets[by_pair] = sets;
  }
  for (std::size_t by_pair = 0; by_pair < caps.sets_kept_by_pair.size(); ++by_pair) {
    // Bits outside kPairSets pass unchanged, since the pair says nothing about them. Bits 5 and 6
    // of the index select the group mask.
    caps.sets_kept_by_pair[by_pair] =
        (by_pair | ~kPairSets) & caps.pair_group_sets[(by_pair >> 5) & 3];
  }
  // Marks the first byte of a text as one that can begin something, in both cases for an
  // upper-case letter. An empty text marks nothing.
  auto mark = [&](std::string_view text) {
    if (text.empty()) return;
    auto c = static_cast<unsigned char>(text[0]);
    caps.special[c] = caps.starts[c] = true;
    if (c >= 'A' && c <= 'Z') caps.special[c + 32] = caps.starts[c + 32] = true;
  };
  // These bytes are special without being starts, which is what lets a blank still be classed as
  // plain below.
  for (char c : std::string_view("\"'()[] \t")) caps.special[static_cast<unsigned char>(c)] = true;
  for (const BlockPair& pair : caps.blocks) mark(pair.open);
  for (const std::string& separator : caps.separators) mark(separator);
  for (const std::string& entry : caps.comment.entries) mark(entry);
  mark(settings.inline_marker);
  for (std::size_t c = 0; c < 256; ++c) {
    const bool blank = c == ' ' || c == '\t';
    // A blank is a plain blank only if no separator, comment, block or marker begins with it.
    caps.byte_kind[c] = !caps.special[c]               ? kPlainByte
                        : blank && !caps.starts[c] ? kPlainBlank
                                                   : kSpecialByte;
    // Folds letters to upper case and turns a tab into a blank.
    caps.byte_normal[c] = blank ? ' ' : static_cast<std::uint8_t>(ascii_upper(static_cast<char>(c)));
  }
  finish_glance(settings);
  const std::vector<std::string>& closers = settings.lists[ListKind::outdent].entries;
  const std::vector<std::string>& openers = settings.lists[ListKind::indent].entries;
  caps.closer_fits.assign(closers.size(), {});
  for (std::size_t k = 0; k < closers.size(); ++k) {
    for (std::size_t j = 0; j < closers.size(); ++j) {
      // Closers and openers correspond by position. Take openers IF, WHILE and closers END, END:
      // with sharing on, each END fits both openers; with it off, the first fits IF and the second
      // WHILE.
      bool same = caps.share_closers ? closers[j] == closers[k] : j == k;
      if (same && j < openers.size()) caps.closer_fits[k].push_back(openers[j]);
    }
    // A closer with no opener at its position gets one empty text, so every list has at least one
    // element.
    if (caps.closer_fits[k].empty()) caps.closer_fits[k].emplace_back();
  }
  caps.closer_opens.assign(closers.size(), std::vector<std::uint8_t>(openers.size(), 0));
  for (std::size_t k = 0; k < closers.size(); ++k) {
    for (std::size_t j = 0; j < openers.size(); ++j) {
      for (const std::string& text : caps.closer_fits[k]) {
        // Compares by text, so an opener listed twice is marked at both positions.
        if (text == openers[j]) caps.closer_opens[k][j] = 1;
      }
    }
  }
  auto listed = [](const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  for (SiblingGroup& group : caps.siblings) {
    group.opener_roles.assign(openers.size(), 0);
    for (std::size_t j = 0; j < openers.size(); ++j) {
      // Works out each opener's role in the group once, by position in the indent list. An opener
      // named in both lists carries both flags.
      group.opener_roles[j] =
          static_cast<std::uint8_t>((listed(group.parents, openers[j]) ? kParentOpener : 0) |
                                    (listed(group.not_under, openers[j]) ? kNotUnderOpener : 0));
    }
  }
}

}  // namespace colvane
