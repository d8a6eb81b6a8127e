// The keyword index: one walk down a line's first bytes finds, for every
// list at once, the first entry that the line begins with.
//
// A lookup, followed through an example. Say the lists are
//   indent:  IF, SUB, SELECT CASE        outdent: END IF, END SUB,
//   in_out:  ELSE                                 END SELECT, END FUNCTION, END
// and the line (its leading blanks gone) is "end if x".
//
// 1. The start. Every byte has a class: 0 when no entry holds it, else one
//    number per distinct upper-case byte, lower case taking its capital's.
//    The line's first two bytes, by their classes among first and second
//    bytes of entries, pick a Start: here the one of "EN". Entries of one
//    byte would be waiting there already (`terminal`); these lists have
//    none. Before anything else, the classes of the third byte ("D") and of
//    the third and fourth together ("D ") are tested against bit sets of
//    what the entries below "EN" hold there: a line like "ENTER" would stop
//    here, which is where most lines stop (walk_start, inline in the
//    header).
//
// 2. Branching nodes. The five entries below "EN" are more than a leaf
//    takes (kLeafItems), so the start leads to a branching node at depth 2.
//    All five share one byte from there, "D", kept with the node
//    (`shared`): one masked comparison of eight bytes checks it, and the
//    depth goes to 3. "END" ends at this node, so the node's edge names it
//    (`ending_position`, `ending`: outdent, position 4) and the best outdent
//    so far is 4. Were an entry of another list spelt "END" too, the edge
//    would name a row of `terminals` holding one position per list. The
//    line goes on, so its next byte's class (" ") picks the edge of the
//    row that leads on.
//
// 3. A leaf. Below "END " are four entries, few enough for a leaf at depth
//    4, each an Item with its bytes from the leaf's depth as a word and a
//    mask. The line's next eight bytes, "IF X" and what follows, are loaded
//    as one word and upper-cased at once; each item fits when its masked
//    bytes agree and it is no longer than the line. "IF" does: END IF is
//    outdent position 0, which beats 4, since the first entry in list order
//    wins (the minimum position, which is also what a scan in order finds).
//    An entry longer than eight bytes past the depth compares the rest
//    byte by byte.
//
// 4. The answer: outdent 0 (END IF), -1 for every other list. A line "END"
//    ends at the node of step 2 and gets position 4; a line "ENDING" gets it
//    too (there is no word boundary), its walk ending where the node has no
//    edge for "I".
//
// The eight bytes loaded in step 3 run past the end of a line shorter than
// the depth plus eight. Without padding they are read exactly (zeros past
// the end); with padding they are whatever follows the line, which can be
// the rest of an entry, so the length test is what keeps a line "END S"
// from matching END SUB when the padding after it happens to read "UB".
#include "control/keyword_index.h"

#include <algorithm>
#include <cstring>

#include "common/ascii.h"

namespace colvane {

namespace {

// Nodes with at most this many entries below them stay leaves: comparing a
// few entries costs less than a branching node's table.
constexpr std::size_t kLeafItems = 4;
// Entries that share more leading bytes than this end in one leaf, so that
// building never recurses deeper however long the entries are.
constexpr std::uint32_t kMaxDepth = 32;

using Item = KeywordIndex::Item;

// Up to eight bytes of `text` from `from` on, in memory order; zeros past its
// end.
std::uint64_t word_at(std::string_view text, std::size_t from) {
  unsigned char bytes[8] = {};
  if (from < text.size()) {
    std::memcpy(bytes, text.data() + from, std::min<std::size_t>(8, text.size() - from));
  }
  std::uint64_t word;
  std::memcpy(&word, bytes, 8);
  return word;
}

// Eight bytes of `line` from `depth` (at most its size) on, as word_at
// gives them: read at once where the line is padded or has eight left.
std::uint64_t line_word(std::string_view line, std::size_t depth, bool padded) {
  if (!padded && line.size() - depth < 8) return word_at(line, depth);
  std::uint64_t word;
  std::memcpy(&word, line.data() + depth, 8);
  return word;
}

std::uint64_t mask_of(std::size_t count) {
  unsigned char bytes[8] = {};
  std::memset(bytes, 0xFF, std::min<std::size_t>(count, 8));
  std::uint64_t mask;
  std::memcpy(&mask, bytes, 8);
  return mask;
}

KeywordIndex::Edge build_node(KeywordIndex& index, std::vector<Item> items, std::uint32_t depth) {
  KeywordIndex::Edge edge;
  if (items.size() <= kLeafItems || depth >= kMaxDepth) {
    for (Item& item : items) {
      std::string_view entry(index.text.data() + item.offset, item.length);
      item.word = word_at(entry, depth);
      item.mask = mask_of(item.length - depth);
    }
    edge.target = static_cast<std::uint32_t>(index.items.size());
    edge.count = static_cast<std::uint32_t>(items.size());
    index.items.insert(index.items.end(), items.begin(), items.end());
    return edge;
  }
  // The bytes that every entry below shares from here on, up to eight, and
  // never past the end of one: they belong to this node.
  std::uint32_t common = 0;
  std::uint32_t shortest = items.front().length;
  for (const Item& item : items) shortest = std::min(shortest, item.length);
  auto alike_at = [&](std::uint32_t at) {
    char byte = index.text[items.front().offset + at];
    return std::all_of(items.begin(), items.end(),
                       [&](const Item& item) { return index.text[item.offset + at] == byte; });
  };
  while (common < 8 && depth + common < shortest && alike_at(depth + common)) ++common;
  auto number = static_cast<std::uint32_t>(index.shared.size());
  KeywordIndex::Shared& own = index.shared.emplace_back();
  own.word = word_at(
      std::string_view(index.text.data() + items.front().offset, items.front().length), depth);
  own.mask = mask_of(common);
  own.word &= own.mask;
  depth += common;
  std::array<std::uint32_t, kListKinds> ending;
  ending.fill(KeywordIndex::kNone);
  int ending_lists = 0;
  std::array<std::vector<Item>, 256> below;
  for (const Item& item : items) {
    if (item.length == depth) {
      if (ending[item.list] == KeywordIndex::kNone) ++ending_lists;
      ending[item.list] = std::min(ending[item.list], item.position);
    } else {
      below[static_cast<unsigned char>(index.text[item.offset + depth])].push_back(item);
    }
  }
  // One list's entry, the usual case, is kept in the edge itself; entries of
  // several lists ending alike take a slot of their own.
  for (std::size_t list = 0; list < kListKinds; ++list) {
    if (ending[list] == KeywordIndex::kNone) continue;
    edge.ending_position = ending[list];
    edge.ending = static_cast<std::uint32_t>(list);
  }
  if (ending_lists > 1) {
    edge.ending |= static_cast<std::uint32_t>(index.terminals.size()) << KeywordIndex::kListBits;
    index.terminals.push_back(ending);
  }
  auto row = static_cast<std::uint32_t>(index.edges.size());
  edge.target = number;
  edge.count = KeywordIndex::kBranch | common;
  index.edges.resize(index.edges.size() + index.row_width);
  for (std::size_t byte = 0; byte < 256; ++byte) {
    // No line byte upper-cases to a lower-case letter, so an entry holding
    // one is never met: nothing below it is reachable.
    if (below[byte].empty() || (byte >= 'a' && byte <= 'z')) continue;
    KeywordIndex::Edge child = build_node(index, std::move(below[byte]), depth + 1);
    index.edges[row + index.byte_class[byte]] = child;
  }
  return edge;
}

// Start::third for a start's node (at depth 2): every class when an entry
// ends at the node or when there are too many classes for the bits.
std::uint64_t third_classes(const KeywordIndex& index, const KeywordIndex::Edge& node) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  constexpr std::uint32_t kDepth = 2;
  if (index.row_width > 64) return kAll;
  std::uint64_t bits = 0;
  if ((node.count & KeywordIndex::kBranch) == 0) {
    for (std::uint32_t i = node.target; i != node.target + node.count; ++i) {
      const Item& item = index.items[i];
      if (item.length == kDepth) return kAll;
      // (A lower-case entry byte, which no line byte meets, takes its
      // capital's class here: that only lets a few more lines through to
      // the exact comparison.)
      auto byte = static_cast<unsigned char>(index.text[item.offset + kDepth]);
      bits |= std::uint64_t{1} << index.byte_class[byte];
    }
    return bits;
  }
  if ((node.count & ~KeywordIndex::kBranch) != 0) {
    // Every entry below has the node's first shared byte third.
    unsigned char byte = 0;
    std::uint64_t word = index.shared[node.target].word;
    std::memcpy(&byte, &word, 1);
    return std::uint64_t{1} << index.byte_class[byte];
  }
  if (node.ending_position != KeywordIndex::kNone) return kAll;
  const std::size_t row = static_cast<std::size_t>(node.target) * index.row_width;
  for (std::uint32_t cls = 1; cls < index.row_width; ++cls) {
    if (index.edges[row + cls].target != KeywordIndex::kNone) bits |= std::uint64_t{1} << cls;
  }
  return bits;
}

// Start::fourth for the entries of a start (all of two bytes or more):
// every bit when one of them is shorter than four bytes, since it fits
// whatever follows.
std::uint64_t fourth_bits(const KeywordIndex& index, const std::vector<Item>& items) {
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  std::uint64_t bits = 0;
  for (const Item& item : items) {
    if (item.length < 4) return kAll;
    const char* entry = index.text.data() + item.offset;
    // (Lower-case entry bytes take their capitals' classes, as in
    // third_classes: a few more lines go on to the exact comparison.)
    std::uint32_t third = index.byte_class[static_cast<unsigned char>(entry[2])];
    std::uint32_t fourth = index.byte_class[static_cast<unsigned char>(entry[3])];
    bits |= std::uint64_t{1} << KeywordIndex::fourth_bit(third, fourth);
  }
  return bits;
}

}  // namespace

void add_entry(KeywordList& list, std::string entry) {
  if (!entry.empty()) list.entries.push_back(std::move(entry));
}

KeywordIndex build_keyword_index(const KeywordLists& lists) {
  KeywordIndex index;
  std::vector<Item> items;
  std::array<bool, 256> used{};
  for (std::size_t list = 0; list < kListKinds; ++list) {
    const std::vector<std::string>& entries = lists.by_kind[list].entries;
    for (std::size_t position = 0; position < entries.size(); ++position) {
      const std::string& entry = entries[position];
      if (entry.empty()) continue;
      Item item;
      item.list = static_cast<std::uint32_t>(list);
      item.position = static_cast<std::uint32_t>(position);
      item.offset = static_cast<std::uint32_t>(index.text.size());
      item.length = static_cast<std::uint32_t>(entry.size());
      items.push_back(item);
      index.text += entry;
      for (char c : entry) {
        if (c < 'a' || c > 'z') used[static_cast<unsigned char>(c)] = true;
      }
    }
  }
  // One class per byte that occurs in an entry; a line byte takes the class
  // of its upper-case form, and class 0 (no entry has it) ends every walk.
  std::array<std::uint32_t, 256> entry_class{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    if (used[byte]) entry_class[byte] = index.row_width++;
  }
  for (std::size_t byte = 0; byte < 256; ++byte) {
    index.byte_class[byte] =
        entry_class[static_cast<unsigned char>(ascii_upper(static_cast<char>(byte)))];
  }
  index.terminals.emplace_back().fill(KeywordIndex::kNone);
  // The starts: entries grouped by the classes of their first two bytes,
  // those of one byte standing in every start of their first class.
  std::array<std::uint32_t, 256> first_of_entry{}, second_of_entry{};
  std::uint32_t first_width = 1;
  for (const Item& item : items) {
    auto first = static_cast<unsigned char>(index.text[item.offset]);
    if (!used[first] || first_of_entry[first] != 0) continue;
    first_of_entry[first] = first_width++;
  }
  for (const Item& item : items) {
    if (item.length < 2) continue;
    auto second = static_cast<unsigned char>(index.text[item.offset + 1]);
    if (!used[second] || second_of_entry[second] != 0) continue;
    second_of_entry[second] = index.second_width++;
  }
  for (std::size_t byte = 0; byte < 256; ++byte) {
    auto upper = static_cast<unsigned char>(ascii_upper(static_cast<char>(byte)));
    index.first_class[byte] = first_of_entry[upper];
    index.second_class[byte] = second_of_entry[upper];
  }
  const std::uint32_t width = index.second_width;
  index.starts.assign(static_cast<std::size_t>(first_width) * width, KeywordIndex::Start{});
  std::vector<std::vector<Item>> by_first(first_width);
  for (const Item& item : items) {
    // An entry with a lower-case letter among its first two bytes is never
    // met (no line byte upper-cases to one): it has no class there.
    auto first = static_cast<unsigned char>(index.text[item.offset]);
    if (first_of_entry[first] != 0) by_first[first_of_entry[first]].push_back(item);
  }
  for (std::uint32_t first = 1; first < first_width; ++first) {
    std::array<std::uint32_t, kListKinds> single;
    single.fill(KeywordIndex::kNone);
    bool any_single = false;
    std::vector<std::vector<Item>> by_second(width);
    for (const Item& item : by_first[first]) {
      if (item.length == 1) {
        single[item.list] = std::min(single[item.list], item.position);
        any_single = true;
        continue;
      }
      auto second = static_cast<unsigned char>(index.text[item.offset + 1]);
      if (second_of_entry[second] != 0) by_second[second_of_entry[second]].push_back(item);
    }
    std::uint32_t terminal = KeywordIndex::kNone;
    if (any_single) {
      terminal = static_cast<std::uint32_t>(index.terminals.size());
      index.terminals.push_back(single);
    }
    for (std::uint32_t second = 0; second < width; ++second) {
      KeywordIndex::Start& start = index.starts[first * width + second];
      start.terminal = terminal;
      if (by_second[second].empty()) continue;
      start.fourth = fourth_bits(index, by_second[second]);
      start.node = build_node(index, std::move(by_second[second]), 2);
      start.third = third_classes(index, start.node);
    }
  }
  return index;
}

void find_entries_from(const KeywordIndex& index, const KeywordIndex::Start& start,
                       std::string_view line, bool padded, KeywordMatches& found) {
  constexpr std::uint32_t kNone = KeywordIndex::kNone;
  // A padded line's words are loaded whole: at most eight bytes past its end.
  static_assert(kLinePadding >= 8);
  std::array<std::uint32_t, kListKinds> best;
  best.fill(kNone);
  if (start.terminal != kNone) best = index.terminals[start.terminal];
  const std::size_t size = line.size();
  std::size_t depth = 2;
  for (KeywordIndex::Edge edge = start.node; edge.target != kNone; ++depth) {
    if ((edge.count & KeywordIndex::kBranch) == 0) {
      // The leaf's entries, eight bytes at a time and without a branch on
      // the outcome, which varies from line to line. The line's bytes past
      // its end (read only when there is padding) do not count: an entry
      // longer than the line never fits.
      const std::uint64_t word = ascii_upper_word(line_word(line, depth, padded));
      for (std::uint32_t i = edge.target; i != edge.target + edge.count; ++i) {
        const KeywordIndex::Item& item = index.items[i];
        bool fits = (item.length <= size) & (((word ^ item.word) & item.mask) == 0);
        // The rest of an entry longer than the word, byte by byte (rare).
        const char* entry = index.text.data() + item.offset;
        for (std::size_t k = depth + 8; fits && k < item.length; ++k) {
          fits = ascii_upper(line[k]) == entry[k];
        }
        if (fits) best[item.list] = std::min(best[item.list], item.position);
      }
      break;
    }
    if (std::size_t common = edge.count & ~KeywordIndex::kBranch; common != 0) {
      if (size - depth < common) break;
      const KeywordIndex::Shared& own = index.shared[edge.target];
      if ((ascii_upper_word(line_word(line, depth, padded)) & own.mask) != own.word) break;
      depth += common;
    }
    // Without a branch on whether an entry ends here, which varies from
    // line to line: without one, ending_position is kNone and changes
    // nothing.
    std::uint32_t list = edge.ending & ((1u << KeywordIndex::kListBits) - 1);
    best[list] = std::min(best[list], edge.ending_position);
    if (edge.ending >> KeywordIndex::kListBits != 0) [[unlikely]] {
      const auto& ending = index.terminals[edge.ending >> KeywordIndex::kListBits];
      for (std::size_t other = 0; other < kListKinds; ++other) {
        best[other] = std::min(best[other], ending[other]);
      }
    }
    if (depth == size) break;
    const std::size_t row = static_cast<std::size_t>(edge.target) * index.row_width;
    edge = index.edges[row + index.byte_class[static_cast<unsigned char>(line[depth])]];
  }
  // kNone read as a signed 32-bit number is -1, "no entry"; positions are
  // far below 2^31.
  for (std::size_t list = 0; list < kListKinds; ++list) {
    found.positions[list] = static_cast<std::int64_t>(static_cast<std::int32_t>(best[list]));
  }
}

}  // namespace colvane
