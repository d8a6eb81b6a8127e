// ControlSettings: what a control file tells the line engine, and the
// KeywordList prefix lists it is made of. Built once by the loader, then only
// read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ascii.h"

namespace colvane {

// An ordered list of upper-case keywords. A line begins with an entry when its
// first characters, upper-cased, equal the entry; the first entry in list
// order that fits wins. The entries are indexed by their first byte so that a
// long list costs no more per line than a short one.
struct KeywordList {
  std::vector<std::string> entries;
  std::array<std::vector<std::uint32_t>, 256> by_first_byte;
  // Changes with every entry added, here or to any other list, so that the
  // merged index of ControlSettings can tell that it no longer fits.
  std::uint64_t version = 0;
};

// Appends `entry` (upper case, not empty) at the end of `list`.
void add_entry(KeywordList& list, std::string entry);

// Position (0-based) of the first entry that `line` begins with, or -1.
inline std::int64_t find_entry(const KeywordList& list, std::string_view line) {
  if (line.empty()) return -1;
  const auto& bucket = list.by_first_byte[static_cast<unsigned char>(ascii_upper(line[0]))];
  for (std::uint32_t position : bucket) {
    if (begins_with_entry(line, list.entries[position])) return position;
  }
  return -1;
}

// What find_entry gives for each of the six lists of ControlSettings.
struct KeywordMatches {
  std::int64_t indent = -1;
  std::int64_t outdent = -1;
  std::int64_t in_out = -1;
  std::int64_t offdent = -1;
  std::int64_t ondent = -1;
  std::int64_t comment = -1;
};

// The entries of all six lists in one tree over their bytes, so that a line
// is looked up in every list with a single walk down its first characters,
// however long the lists are and however many entries share a first letter
// (every "END ..." closer does). A node with few entries below it keeps them
// as a short list to compare against instead of branching further, which
// keeps the tree small.
struct KeywordIndex {
  static constexpr std::uint32_t kNone = 0xFFFFFFFF;
  static constexpr std::uint32_t kBranch = 0x80000000;
  static constexpr int kLists = 6;  // in the order of KeywordMatches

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
    // (bits 3 and up) a slot in `terminals` when several lists have.
    std::uint32_t ending_position = kNone;
    std::uint32_t ending = 0;  // the slot << 3 | the list of `ending_position`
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

  bool built = false;
  std::array<std::uint64_t, kLists> versions{};
  std::array<std::uint32_t, 256> byte_class{};  // of the upper-cased byte; 0: in no entry
  std::uint32_t row_width = 1;
  // Classes as above, of the bytes that stand first in an entry and of those
  // that stand second: fewer than of all bytes, which keeps `starts` small.
  std::array<std::uint32_t, 256> first_class{};
  std::array<std::uint32_t, 256> second_class{};
  std::uint32_t second_width = 1;
  std::vector<Start> starts;  // by first class, then second class
  std::vector<Edge> edges;  // a row of row_width for each branching node, by class
  // For each branching node, the bytes its entries share from it on, as an
  // Item has them: a walk compares them at once instead of a step for each.
  struct Shared {
    std::uint64_t word = 0;
    std::uint64_t mask = 0;
  };
  std::vector<Shared> shared;
  // Slot 0 has no entry: it stands for "none" in Edge::ending.
  std::vector<std::array<std::uint32_t, kLists>> terminals;
  std::vector<Item> items;
  std::string text;
};

enum class CaseMode : int { none = 0, upper = 1, lower = -1 };
enum class CommentPlacement { in, out };

struct ControlSettings {
  KeywordList indent;     // "<INDENT>": openers
  KeywordList outdent;    // "<OUTDENT>": closers, entry k closing indent entry k
  KeywordList in_out;     // "<INOUTDENT>": one step out, like ELSE
  KeywordList offdent;    // "<OFFDENT>": indentation off after the line
  KeywordList ondent;     // "<ONDENT>": indentation back on
  KeywordList comment;    // "<COMMENT>": comment-line prefixes
  std::int64_t indent_step = 3;
  std::string inline_marker;
  CaseMode case_mode = CaseMode::none;
  CommentPlacement comment_placement = CommentPlacement::in;
  bool error_file = false;
  // Derived from the lists, not a setting: made on the first lookup and made
  // again when a list has changed since, so that whoever fills the lists
  // need not know about it.
  mutable KeywordIndex index;
};

// Makes `settings.index` fit the lists as they are now.
void rebuild_index(const ControlSettings& settings);

// find_entries from the start that `line` has reached.
void find_entries_from(const KeywordIndex& index, const KeywordIndex::Start& start,
                       std::string_view line, bool padded, KeywordMatches& found);

// The first entry of each list that `line` begins with, as find_entry on
// each list would give it. Inline as far as the first four bytes. `padded`:
// eight bytes past the end of `line` may be read.
inline void find_entries(const ControlSettings& settings, std::string_view line,
                         KeywordMatches& found, bool padded = false) {
  const KeywordIndex& index = settings.index;
  if (!index.built || index.versions[0] != settings.indent.version ||
      index.versions[1] != settings.outdent.version ||
      index.versions[2] != settings.in_out.version ||
      index.versions[3] != settings.offdent.version ||
      index.versions[4] != settings.ondent.version ||
      index.versions[5] != settings.comment.version) [[unlikely]] {
    rebuild_index(settings);
  }
  found = KeywordMatches{};
  if (line.empty()) return;  // no entry is empty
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
    if (((start.third >> (third & 63)) & 1) == 0) return;
    if (((start.fourth >> KeywordIndex::fourth_bit(third, fourth)) & 1) == 0) return;
  }
  find_entries_from(index, start, line, padded, found);
}

}  // namespace colvane
