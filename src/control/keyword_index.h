// The keyword lists of a control file and the index that looks a line up in
// all of them at once: which entry of each list the line begins with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/padding.h"

namespace colvane {

// The lists, in the order of their sections in a control file.
enum class ListKind : std::uint8_t {
  indent,   // "<INDENT>": openers
  outdent,  // "<OUTDENT>": closers, entry k closing indent entry k
  in_out,   // "<INOUTDENT>": one step out, like ELSE
  offdent,  // "<OFFDENT>": indentation off after the line
  ondent,   // "<ONDENT>": indentation back on
  comment,  // "<COMMENT>": comment-line prefixes
};
inline constexpr std::size_t kListKinds = 6;

constexpr std::size_t list_number(ListKind kind) { return static_cast<std::size_t>(kind); }

// An ordered list of upper-case keywords, none empty and none beginning with
// a blank. A line begins with an entry when its first characters,
// upper-cased, equal the entry; the first entry in list order that fits wins.
struct KeywordList {
  std::vector<std::string> entries;
};

// Appends `entry` (upper case) at the end of `list`; an empty one is dropped.
void add_entry(KeywordList& list, std::string entry);

// One list of each kind.
struct KeywordLists {
  std::array<KeywordList, kListKinds> by_kind;
  KeywordList& operator[](ListKind kind) { return by_kind[list_number(kind)]; }
  const KeywordList& operator[](ListKind kind) const { return by_kind[list_number(kind)]; }
};

// For each list, the position (0-based) of the first entry that a line
// begins with, or -1.
struct KeywordMatches {
  static constexpr std::array<std::int64_t, kListKinds> none() {
    std::array<std::int64_t, kListKinds> positions{};
    positions.fill(-1);
    return positions;
  }
  std::array<std::int64_t, kListKinds> positions = none();
  std::int64_t operator[](ListKind kind) const { return positions[list_number(kind)]; }
  bool operator==(const KeywordMatches&) const = default;
};

// The entries of all lists in one tree over their bytes, so that a line is
// looked up in every list with a single walk down its first characters,
// however long the lists are and however many entries share a first letter
// (every "END ..." closer does). A node with few entries below it keeps them
// as a short list to compare against instead of branching further, which
// keeps the tree small. Made by build_keyword_index and only read after that;
// keyword_index.cc tells how a lookup walks it. A default index has no entry.
struct KeywordIndex {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kBranch = 0x80000000;
  // Edge::ending keeps a list's number in its low bits.
  static constexpr std::uint32_t kListBits = 3;
  static_assert(kListKinds <= (1u << kListBits));

  // An entry in a leaf, with its next eight bytes after the leaf's depth
  // ready for a comparison of eight bytes at once.
  struct Item {
    std::uint32_t list = 0;
    std::uint32_t position = 0;
    std::uint32_t offset = 0;  // of the entry in `text`
    std::uint32_t length = 0;
    std::uint64_t word = 0;  // entry bytes from the leaf's depth, in memory order
    std::uint64_t mask = 0;  // which bytes of `word` belong to the entry
  };

  // An edge down the tree, holding what a walk needs of the node it leads
  // to, so that each step of the walk is a single load.
  struct Edge {
    // Branching node: its number (its row in `edges` starts at number times
    // row_width); leaf: its first item; kNone: no node.
    std::uint32_t target = kNone;
    // Leaf: its number of items; branching node: kBranch and the number of
    // bytes that every entry below shares from the node on (up to eight).
    std::uint32_t count = 0;
    // Branching node: the entry ending there, when one list has one, and
    // (bits kListBits and up) a slot in `terminals` when several lists have.
    std::uint32_t ending_position = kNone;
    std::uint32_t ending = 0;  // the slot << kListBits | the list of `ending_position`
  };

  // Where a line's walk starts, by the classes of its first two bytes among
  // the entries' first and second bytes (a line of one byte has the second
  // class 0): the entries of one byte that it begins with, and the node of
  // the longer ones. Most lines begin with two letters that no entry does,
  // and need no more than this.
  struct Start {
    Edge node;  // to the node at depth 2
    std::uint32_t terminal = kNone;
    // Bit c set when the walk from `node` can find an entry for a line whose
    // third byte has class c (class 0 also for a line of two bytes): most
    // lines that share their first two letters with an entry part from it
    // at the third.
    std::uint64_t third = 0;
    // The same for the third and fourth bytes together, hashed to a bit
    // (fourth_bit): a bit that is set may still be a different pair, a bit
    // that is clear is no entry. Lines such as PRINT, against PRIVATE SUB,
    // part from every entry only at the fourth byte.
    std::uint64_t fourth = 0;
  };

  // Which bit of Start::fourth the classes of a third and a fourth byte
  // stand for.
  static std::uint32_t fourth_bit(std::uint32_t third, std::uint32_t fourth) {
    return (third * 7 + fourth) & 63;
  }

  std::array<std::uint32_t, 256> byte_class{};  // of the upper-cased byte; 0: in no entry
  std::uint32_t row_width = 1;
  // Classes as above, of the bytes that stand first in an entry and of those
  // that stand second: fewer than of all bytes, which keeps `starts` small.
  std::array<std::uint32_t, 256> first_class{};
  std::array<std::uint32_t, 256> second_class{};
  std::uint32_t second_width = 1;
  std::vector<Start> starts = std::vector<Start>(1);  // by first class, then second class
  std::vector<Edge> edges;  // a row of row_width for each branching node, by class
  // For each branching node, the bytes its entries share from it on, as an
  // Item has them: a walk compares them at once instead of a step for each.
  struct Shared {
    std::uint64_t word = 0;
    std::uint64_t mask = 0;
  };
  std::vector<Shared> shared;
  // Slot 0 has no entry: it stands for "none" in Edge::ending.
  std::vector<std::array<std::uint32_t, kListKinds>> terminals;
  std::vector<Item> items;
  std::string text;
};

// The index of `lists` as they are now.
KeywordIndex build_keyword_index(const KeywordLists& lists);

// Whether some entry of some list begins with `byte` (upper-cased).
inline bool some_entry_begins_with(const KeywordIndex& index, char byte) {
  return index.first_class[static_cast<unsigned char>(byte)] != 0;
}

// find_entries from the start that `line` has reached.
void find_entries_from(const KeywordIndex& index, const KeywordIndex::Start& start,
                       std::string_view line, bool padded, KeywordMatches& found);

// Where the walk for `line` starts, or null when its first bytes already
// show that it begins no entry, as they do for most lines. Inline: it is all
// the lookup most lines need.
inline const KeywordIndex::Start* walk_start(const KeywordIndex& index, std::string_view line) {
  if (line.empty()) return nullptr;  // no entry is empty
  std::uint32_t first = index.first_class[static_cast<unsigned char>(line[0])];
  std::uint32_t second =
      line.size() > 1 ? index.second_class[static_cast<unsigned char>(line[1])] : 0;
  const KeywordIndex::Start& start = index.starts[first * index.second_width + second];
  if (start.terminal == KeywordIndex::kNone) {
    std::uint32_t third =
        line.size() > 2 ? index.byte_class[static_cast<unsigned char>(line[2])] : 0;
    std::uint32_t fourth =
        line.size() > 3 ? index.byte_class[static_cast<unsigned char>(line[3])] : 0;
    // With more than 64 classes `third` is all ones, whatever bit is asked for.
    if (((start.third >> (third & 63)) & 1) == 0) return nullptr;
    if (((start.fourth >> KeywordIndex::fourth_bit(third, fourth)) & 1) == 0) return nullptr;
  }
  return &start;
}

// The first entry of each list that `line` begins with, as a scan of each
// list in order would find it. `padded`: the line is padded
// (common/padding.h).
inline void find_entries(const KeywordIndex& index, std::string_view line, KeywordMatches& found,
                         bool padded = false) {
  found = KeywordMatches{};
  if (const KeywordIndex::Start* start = walk_start(index, line)) {
    find_entries_from(index, *start, line, padded, found);
  }
}

}  // namespace colvane
