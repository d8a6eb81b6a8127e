/*
 * Recomputes by direct scanning what a keyword and statement engine decides about a line, trading
 * speed for rules that can be read off the loops. One group works on raw lines: first_fit looks up
 * keyword entries, and converted uses it to leave comment lines alone. The other works on
 * statements: cut_statements normalizes a line's code, and its output is what first_pattern_fit
 * matches and continues inspects. The only state carried between calls is the open block comment,
 * which the caller hands from line to line through `block`, so lines must be cut in file order.
 */
#include "reference/reference_engine.h"

#include <algorithm>

#include "common/ascii.h"

namespace colvane::reference {

namespace {

bool is_quote(char c) { return c == '"' || c == '\''; }

}  // namespace

// List order decides, not length: an earlier entry that fits hides a longer one after it.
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

// The quote scan covers the whole line, even past the inline marker, and picks the path. With
// marker && and upper case, `x = 1 && note` changes entirely, while `x = "a" && note` becomes `X =
// "a" && note`.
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
  // An empty marker would be found at 0 and stop all conversion, hence the test; an absent one
  // gives npos, which min turns into the line's size.
  if (!settings.inline_marker.empty()) limit = std::min(line.find(settings.inline_marker), limit);
  bool inside = false;
  for (std::size_t i = 0; i < limit; ++i) {
    // Either quote character toggles, whichever one opened: in upper case `"it's"` becomes
    // `"it'S"` and ends inside quotes.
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
      // The roles are swapped here: the line is tried as the beginning of the entry. For the line
      // `do` and the entry `DO WHILE`, the padding starts with ` WHILE`.
      bool grows_into = entry.size() > line.size() && begins_with_entry(entry, ascii_upper(line));
      if (grows_into && entry.size() > longest.size()) longest = entry;
    }
  }
  if (!longest.empty()) copy += longest.substr(line.size());
  every += marker;
  // The two quotes also keep `every` from being empty, without which the filling loop would never
  // end when there are no entries and no marker.
  every += "\"'";
  while (copy.size() < line.size() + kLinePadding) copy += every;
  copy.resize(line.size() + kLinePadding);
  return copy;
}

// At least one byte is allocated, so an empty line still has a real address: its view starts one
// past that byte, with size 0.
LineAtBlockEnd::LineAtBlockEnd(std::string_view line)
    : block_(std::max<std::size_t>(line.size(), 1)), size_(line.size()) {
  std::copy(line.begin(), line.end(), block_.end() - static_cast<std::ptrdiff_t>(size_));
}

namespace {

// Every place (pattern position, text position) the pattern can reach, as a
// table filled from the start; the entry fits when the end of the pattern is
// reached at the end of the text (or anywhere, for a prefix).
bool pattern_fits(const Capabilities& caps, std::string_view pattern, bool wild,
                  std::string_view text) {
  auto word = [&](char c) { return caps.word_char[static_cast<unsigned char>(c)]; };
  auto literal_word = [&](std::size_t p) {
    return word(pattern[p]) && !(wild && (pattern[p] == '*' || pattern[p] == '@'));
  };
  const std::size_t m = pattern.size(), n = text.size();
  // reach[p][t] means the first p pattern characters can consume exactly the first t text
  // characters. Row p only sets row p + 1, so a single forward pass covers every way through.
  std::vector<std::vector<bool>> reach(m + 1, std::vector<bool>(n + 1, false));
  reach[0][0] = true;
  for (std::size_t p = 0; p < m; ++p) {
    for (std::size_t t = 0; t <= n; ++t) {
      if (!reach[p][t]) continue;
      char c = pattern[p];
      if (wild && c == '*') {
        for (std::size_t k = t; k <= n; ++k) reach[p + 1][k] = true;
      } else if (wild && c == '@') {
        // Only a word's first character qualifies, and the whole run is taken, so `@` cannot stop
        // partway: in `DO CASE`, `DO @` goes from position 3 straight to 7.
        if (t < n && word(text[t]) && (t == 0 || !word(text[t - 1]))) {
          std::size_t k = t;
          while (k < n && word(text[k])) ++k;
          reach[p + 1][k] = true;
        }
      } else if (c == ' ') {
        // The pattern's blank may consume nothing, so `END IF` also fits `ENDIF`, but not under
        // whole words, where the D has to end a word.
        reach[p + 1][t] = true;
        if (t < n && text[t] == ' ') reach[p + 1][t + 1] = true;
      } else if (t < n && text[t] == c) {
        bool ok = true;
        // Only the two edges of a literal run are tested against the text: `IF` is refused in
        // `IFX` because X follows the F.
        if (caps.whole_words && literal_word(p)) {
          if ((p == 0 || !literal_word(p - 1)) && t > 0 && word(text[t - 1])) ok = false;
          if ((p + 1 == m || !literal_word(p + 1)) && t + 1 < n && word(text[t + 1])) ok = false;
        }
        if (ok) reach[p + 1][t + 1] = true;
      }
    }
  }
  if (wild) return reach[m][n];
  for (std::size_t t = 0; t <= n; ++t) {
    if (reach[m][t]) return true;
  }
  return false;
}

}  // namespace

std::int64_t first_pattern_fit(const Capabilities& caps, const EntrySet& set,
                               std::string_view statement) {
  for (std::size_t k = 0; k < set.entries.size(); ++k) {
    if (pattern_fits(caps, set.entries[k], set.wild[k], statement)) {
      return static_cast<std::int64_t>(k);
    }
  }
  return -1;
}

namespace {

// Whether `entry` is the text at `at`, letters compared in upper case.
bool text_at(std::string_view code, std::size_t at, std::string_view entry) {
  // Only the code is raised to upper case, so `entry` must already be in upper case to fit.
  if (at + entry.size() > code.size()) return false;
  for (std::size_t k = 0; k < entry.size(); ++k) {
    if (ascii_upper(code[at + k]) != entry[k]) return false;
  }
  return true;
}

// text_at for a listed item, which is never empty and, under whole words,
// is not part of a longer word at either end.
bool item_at(const Capabilities& caps, std::string_view code, std::size_t at,
             std::string_view item) {
  auto word = [&](char c) { return caps.word_char[static_cast<unsigned char>(c)]; };
  if (item.empty() || !text_at(code, at, item)) return false;
  if (!caps.whole_words) return true;
  const std::size_t after = at + item.size();
  // An edge is tested only where the item itself has a word character there, so a separator such
  // as `;` still cuts directly between letters.
  if (word(item.front()) && at > 0 && word(code[at - 1])) return false;
  return !(word(item.back()) && after < code.size() && word(code[after]));
}

}  // namespace

// The order of the tests in the loop is the precedence: an open block comment first, then strings,
// block openings, the inline marker, comment entries and separators. Bracket depth starts at 0 on
// each call, unlike `block`.
std::vector<std::string> cut_statements(const Capabilities& caps, std::string_view inline_marker,
                                        std::string_view code, int& block) {
  std::vector<std::string> statements;
  std::string current;
  auto blank = [&] {
    if (!current.empty() && current.back() != ' ') current += ' ';
  };
  auto finish = [&] {
    while (!current.empty() && current.back() == ' ') current.pop_back();
    if (!current.empty()) statements.push_back(current);
    current.clear();
  };
  auto marker_at = [&](std::size_t i) {
    return !inline_marker.empty() && text_at(code, i, inline_marker);
  };
  int depth = 0;
  std::size_t i = 0;
  while (i < code.size()) {
    if (block >= 0) {
      const std::string& close = caps.blocks[static_cast<std::size_t>(block)].close;
      if (text_at(code, i, close)) {
        i += close.size();
        block = -1;
        blank();
      } else {
        ++i;
      }
      continue;
    }
    const char c = code[i];
    if (c == '"' || c == '\'') {
      // The marker may itself begin with a quote character, so it has to be tried before the quote
      // is taken as a string.
      if (marker_at(i)) break;
      // A string ends at the same quote character that opened it and its contents are dropped, so
      // `X="a;b"` yields `X=""` and nothing inside can cut or match. An unclosed one leaves a
      // single quote and ends the scan.
      const std::size_t end = code.find(c, i + 1);
      current += c;
      if (end == std::string_view::npos) break;
      current += c;
      i = end + 1;
      continue;
    }
    bool opened = false;
    for (std::size_t k = 0; k < caps.blocks.size() && !opened; ++k) {
      if (item_at(caps, code, i, caps.blocks[k].open)) {
        block = static_cast<int>(k);
        i += caps.blocks[k].open.size();
        opened = true;
      }
    }
    if (opened) continue;
    if (marker_at(i)) break;
    bool comment = false;
    for (const std::string& entry : caps.comment.entries) {
      // `current` is empty at the line's start and again after a separator, so a comment entry
      // counts there but not in the middle of a statement.
      comment = comment || (current.empty() && item_at(caps, code, i, entry));
    }
    if (comment) break;
    std::size_t cut = 0;
    for (const std::string& separator : caps.separators) {
      // The first separator in the list that fits wins. `A(1;2);B` gives `A(1;2)` and `B`, as the
      // inner one sits at depth 1.
      if (cut == 0 && depth == 0 && item_at(caps, code, i, separator)) cut = separator.size();
    }
    if (cut > 0) {
      finish();
      i += cut;
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    // Depth stays at 0 on a stray closing bracket; a negative value would keep later separators
    // from cutting.
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ' ' || c == '\t') {
      blank();
    } else {
      current += ascii_upper(c);
    }
    ++i;
  }
  finish();
  if (caps.cut_before.empty()) return statements;
  // Each statement cut again before every <CUTBEFORE> word in it but the
  // first.
  std::vector<std::string> cut;
  // This pass reads finished statements, so strings and comments are already gone. With THEN and
  // ELSE listed, `IF A THEN B ELSE C` becomes `IF A THEN B` and `ELSE C`.
  for (const std::string& statement : statements) {
    std::string piece;
    bool seen = false;
    for (std::size_t at = 0; at < statement.size();) {
      std::string_view word;
      for (const std::string& item : caps.cut_before) {
        if (item_at(caps, statement, at, item)) word = item;
      }
      if (word.empty()) {
        piece += statement[at++];
        continue;
      }
      if (seen) {
        while (!piece.empty() && piece.back() == ' ') piece.pop_back();
        if (!piece.empty()) cut.push_back(piece);
        piece.clear();
      }
      seen = true;
      piece += statement.substr(at, word.size());
      at += word.size();
    }
    cut.push_back(piece);
  }
  return cut;
}

std::int64_t text_column(const Capabilities& caps, std::string_view line) {
  std::int64_t column = 0;
  for (char c : line) {
    if (c == ' ') {
      column += 1;
    } else if (c == '\t' && caps.tab_stop > 0) {
      // A tab advances to the next multiple of the stop: with stops of 8, column 3 goes to 8 and
      // column 8 to 16. Without tab stops, a tab counts as text.
      column += caps.tab_stop - column % caps.tab_stop;
    } else {
      break;
    }
  }
  return column;
}

// The five vectors run in parallel, one element per line. Columns are read from `written`, not
// from the lines being changed, so each result is independent of the others.
std::vector<std::string> comment_next_lines(const Capabilities& caps,
                                            const std::vector<std::string>& given,
                                            const std::vector<std::string>& written,
                                            const std::vector<bool>& waiting,
                                            const std::vector<bool>& inside_block) {
  std::vector<std::string> lines = written;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (!waiting[k]) continue;
    if (inside_block[k]) {
      lines[k] = given[k];
      continue;
    }
    std::size_t next = k + 1;
    while (next < lines.size() && waiting[next]) ++next;
    if (next == lines.size()) continue;  // the width in force, as written
    const std::string& line = written[k];
    std::size_t text = 0;
    while (text < line.size() && line[text] == ' ') ++text;
    // This comes after the end-of-file test, so a blank line is emptied only when a line that did
    // not wait follows it.
    if (text == line.size()) {
      lines[k].clear();
      continue;
    }
    lines[k] = std::string(static_cast<std::size_t>(text_column(caps, written[next])), ' ') +
               line.substr(text);
  }
  return lines;
}

// A line with no statements, such as one holding only a comment, does not continue. Since
// statements are trimmed and cut at the inline marker, a mark before a trailing comment still
// counts.
bool continues(const Capabilities& caps, const std::vector<std::string>& statements) {
  if (statements.empty()) return false;
  const std::string& last = statements.back();
  for (const std::string& mark : caps.continuation) {
    if (last.size() >= mark.size() && last.compare(last.size() - mark.size(), mark.size(), mark) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace colvane::reference
