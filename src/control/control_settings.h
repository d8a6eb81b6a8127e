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
};

}  // namespace colvane
