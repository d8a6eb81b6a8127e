#include "reference/reference_engine.h"

#include <algorithm>

#include "common/ascii.h"

namespace colvane::reference {

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

std::int64_t first_fit(const KeywordList& list, std::string_view line) {
  for (std::size_t position = 0; position < list.entries.size(); ++position) {
    if (begins_with_entry(line, list.entries[position])) {
      return static_cast<std::int64_t>(position);
    }
  }
  return -1;
}

KeywordMatches first_fits(const KeywordLists& lists, std::string_view line) {
  KeywordMatches found;
  for (std::size_t list = 0; list < kListKinds; ++list) {
    found.positions[list] = first_fit(lists.by_kind[list], line);
  }
  return found;
}

std::string converted(const ControlSettings& settings, std::string line, bool& unbalanced) {
  unbalanced = false;
  if (first_fit(settings.lists[ListKind::comment], line) >= 0) return line;
  bool upper = settings.case_mode == CaseMode::upper;
  bool quoted = false;
  for (char c : line) quoted = quoted || is_quote(c);
  if (!quoted) {
    for (char& c : line) c = upper ? ascii_upper(c) : ascii_lower(c);
    return line;
  }
  std::size_t limit = line.size();
  if (!settings.inline_marker.empty()) limit = std::min(line.find(settings.inline_marker), limit);
  bool inside = false;
  for (std::size_t i = 0; i < limit; ++i) {
    if (is_quote(line[i])) {
      inside = !inside;
    } else if (!inside) {
      line[i] = upper ? ascii_upper(line[i]) : ascii_lower(line[i]);
    }
  }
  unbalanced = inside;
  return line;
}

std::string padded_copy(const KeywordLists& lists, const std::string& marker,
                        std::string_view line) {
  std::string copy(line);
  std::string_view longest;
  std::string every;
  for (const KeywordList& list : lists.by_kind) {
    for (const std::string& entry : list.entries) {
      every += entry;
      bool grows_into = entry.size() > line.size() && begins_with_entry(entry, ascii_upper(line));
      if (grows_into && entry.size() > longest.size()) longest = entry;
    }
  }
  if (!longest.empty()) copy += longest.substr(line.size());
  every += marker;
  every += "\"'";
  while (copy.size() < line.size() + kLinePadding) copy += every;
  copy.resize(line.size() + kLinePadding);
  return copy;
}

LineAtBlockEnd::LineAtBlockEnd(std::string_view line)
    : block_(std::max<std::size_t>(line.size(), 1)), size_(line.size()) {
  std::copy(line.begin(), line.end(), block_.end() - static_cast<std::ptrdiff_t>(size_));
}

}  // namespace colvane::reference
