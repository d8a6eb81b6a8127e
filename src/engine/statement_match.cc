#include "engine/statement_match.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/ascii.h"

namespace colvane {

namespace {

bool is_word(const Capabilities& caps, char c) {
  return caps.word_char[static_cast<unsigned char>(c)];
}

// The pattern matcher: `*` any text, `@` one whole word, a blank any blank
// or none, every other byte itself; under whole words a literal word of the
// pattern meets a word of the text only whole.
struct Matcher {
  const Capabilities& caps;
  std::string_view pattern;
  std::string_view text;
  bool wildcards;
  bool prefix;
  // Places (pattern, text) already found not to match, once a second star
  // could make the search try them again: a pattern of several stars then
  // costs its length times the text's, never more.
  mutable std::vector<bool> failed;

  bool known_failure(std::size_t p, std::size_t t) const {
    if (failed.empty()) return false;
    return failed[p * (text.size() + 1) + t];
  }
  void note_failure(std::size_t p, std::size_t t) const {
    if (failed.empty()) failed.assign((pattern.size() + 1) * (text.size() + 1), false);
    failed[p * (text.size() + 1) + t] = true;
  }

  // Whether a star stands at or after `p` with more pattern after it: a
  // star at the end fits whatever is left at once, so that a pattern whose
  // later stars all end it never comes back to a place it tried.
  bool star_before_more(std::size_t p) const {
    std::size_t q = pattern.find('*', p);
    if (q == std::string_view::npos) return false;
    while (q < pattern.size() && pattern[q] == '*') ++q;
    return q < pattern.size();
  }

  // Where the text after a star may begin, [from, to]: the pattern after
  // it (from `p`) takes a byte for each of its plain bytes and at least one
  // for each `@`, which must be left. When it holds no wildcard, its blanks
  // take one or none each and it must end the text: so IF * THEN tries a
  // few places before the end, never every one.
  void narrow_to_last_part(std::size_t p, std::size_t& from, std::size_t& to) const {
    if (prefix) return;
    std::size_t least = 0;
    std::size_t blanks = 0;
    bool wild = false;
    for (std::size_t q = p; q < pattern.size(); ++q) {
      if (pattern[q] == '*') {
        wild = true;
      } else if (pattern[q] == ' ') {
        ++blanks;
      } else {
        wild = wild || pattern[q] == '@';
        ++least;
      }
    }
    if (text.size() < least) {
      from = 1;
      to = 0;
      return;
    }
    to = text.size() - least;
    if (!wild) from = std::max(from, to - std::min(to, blanks));
  }

  // match from (p, k), for the search after a star.
  bool try_at(std::size_t p, std::size_t k, bool another_star) const {
    if (known_failure(p, k)) return false;
    if (match(p, k)) return true;
    if (another_star) note_failure(p, k);
    return false;
  }

  // The search after a star whose pattern (from `p`) is `blanks` blanks and
  // then a plain byte, among the places [from, to]: the blanks take the
  // text's blanks one each as far as there are, so the places that lead to
  // that byte are each of its places and the blanks just before it.
  bool match_before_each(std::size_t p, std::size_t from, std::size_t to, std::size_t blanks,
                         bool another_star) const {
    const char plain = pattern[p + blanks];
    for (std::size_t j = from; j < text.size() && j <= to + blanks; ++j) {
      const void* found = std::memchr(text.data() + j, plain, text.size() - j);
      if (found == nullptr) return false;
      j = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
      for (std::size_t r = 0; r <= blanks && r <= j; ++r) {
        if (r > 0 && text[j - r] != ' ') break;
        const std::size_t k = j - r;
        if (k >= from && k <= to && try_at(p, k, another_star)) return true;
      }
    }
    return false;
  }

  bool word(char c) const { return is_word(caps, c); }
  bool literal_word(std::size_t p) const {
    char c = pattern[p];
    return word(c) && !(wildcards && (c == '*' || c == '@'));
  }

  bool match(std::size_t p, std::size_t t) const {
    while (p < pattern.size()) {
      char c = pattern[p];
      if (wildcards && c == '*') {
        while (p < pattern.size() && pattern[p] == '*') ++p;
        if (p == pattern.size()) return true;
        const bool another_star = star_before_more(p);
        std::size_t from = t;
        std::size_t to = text.size();
        narrow_to_last_part(p, from, to);
        // The pattern's next plain byte, after the blanks before it (none
        // when a wildcard comes first): the text after the star must show
        // it there, so that only the places before each of its bytes in the
        // text are tried.
        std::size_t blanks = 0;
        while (p + blanks < pattern.size() && pattern[p + blanks] == ' ') ++blanks;
        if (p + blanks < pattern.size() && pattern[p + blanks] != '*' &&
            pattern[p + blanks] != '@') {
          return match_before_each(p, from, to, blanks, another_star);
        }
        for (std::size_t k = from; k <= to; ++k) {
          if (try_at(p, k, another_star)) return true;
        }
        return false;
      }
      if (wildcards && c == '@') {
        if (t >= text.size() || !word(text[t]) || (t > 0 && word(text[t - 1]))) return false;
        while (t < text.size() && word(text[t])) ++t;
        ++p;
        continue;
      }
      if (c == ' ') {
        if (t < text.size() && text[t] == ' ') ++t;
        ++p;
        continue;
      }
      if (t >= text.size() || text[t] != c) return false;
      if (caps.whole_words && literal_word(p)) {
        bool starts = p == 0 || !literal_word(p - 1);
        bool ends = p + 1 == pattern.size() || !literal_word(p + 1);
        if (starts && t > 0 && word(text[t - 1])) return false;
        if (ends && t + 1 < text.size() && word(text[t + 1])) return false;
      }
      ++p;
      ++t;
    }
    return prefix || t == text.size();
  }
};

}  // namespace

bool stands_at_from_first(const Capabilities& caps, std::string_view code, std::size_t at,
                          std::string_view entry) {
  if (!begins_with_entry(code.substr(at), entry)) return false;
  if (!caps.whole_words) return true;
  if (is_word(caps, entry.front()) && at > 0 && is_word(caps, code[at - 1])) return false;
  std::size_t after = at + entry.size();
  return !(is_word(caps, entry.back()) && after < code.size() && is_word(caps, code[after]));
}

namespace {

// Matcher::match from text place `t` of a pattern whose rest, `tail`, is
// plain text (its first byte after a star): the same steps, which must
// end the text.
bool tail_matches(const Capabilities& caps, std::string_view tail, std::string_view text,
                  std::size_t t) {
  for (std::size_t q = 0; q < tail.size(); ++q) {
    const char c = tail[q];
    if (c == ' ') {
      if (t < text.size() && text[t] == ' ') ++t;
      continue;
    }
    if (t >= text.size() || text[t] != c) return false;
    if (caps.whole_words && is_word(caps, c)) {
      const bool starts = q == 0 || !is_word(caps, tail[q - 1]);
      const bool ends = q + 1 == tail.size() || !is_word(caps, tail[q + 1]);
      if (starts && t > 0 && is_word(caps, text[t - 1])) return false;
      if (ends && t + 1 < text.size() && is_word(caps, text[t + 1])) return false;
    }
    ++t;
  }
  return t == text.size();
}

// Whether a pattern that is a star and then plain text (* THEN), with
// `blanks` blanks, fits `text`, as the matcher finds: the plain text must
// end the text, begun at one of the places that leave just room for it
// (its blanks may meet none).
bool star_tail_fits(const Capabilities& caps, std::string_view pattern, std::size_t blanks,
                    std::string_view text) {
  const std::string_view tail = pattern.substr(1);
  const std::size_t least = tail.size() - blanks;
  if (text.size() < least) return false;
  const std::size_t to = text.size() - least;
  // Mostly the text ends in the plain text as it stands, blanks and all
  // (IF X THEN), which the first place tried fits: within it each byte
  // meets its own, so that under whole words only its first byte asks of
  // the one before it.
  if (blanks <= to && text.substr(to - blanks) == tail) {
    const std::size_t at = to - blanks;
    if (!(caps.whole_words && is_word(caps, tail[0]) && at > 0 && is_word(caps, text[at - 1]))) {
      return true;
    }
  }
  for (std::size_t k = to - std::min(to, blanks); k <= to; ++k) {
    if (tail_matches(caps, tail, text, k)) return true;
  }
  return false;
}

}  // namespace

bool entry_fits(const Capabilities& caps, const EntrySet& set, std::uint32_t position,
                std::string_view statement) {
  const bool wild = set.wild[position];
  // A pattern that ends in a plain byte fits only a statement that ends in
  // it: most statements are turned away here, before the matcher.
  const std::string& entry = set.entries[position];
  if (wild && entry.back() != '*' && entry.back() != '@' &&
      (statement.empty() || statement.back() != entry.back())) {
    return false;
  }
  if (!wild) {
    // A plain entry mostly differs from the statement within its first
    // bytes, or is its start as it stands; the matcher, which lets a blank
    // of the entry meet none, decides only where a blank of the entry meets
    // something else.
    const std::size_t limit = std::min(entry.size(), statement.size());
    std::size_t same = 0;
    while (same < limit && entry[same] == statement[same]) ++same;
    if (same == entry.size() && entry.back() != ' ') {
      return !(caps.whole_words && is_word(caps, entry.back()) && same < statement.size() &&
               is_word(caps, statement[same]));
    }
    if (same < limit && entry[same] != ' ') return false;
  }
  if (wild && set.star_tail[position]) {
    return star_tail_fits(caps, entry, set.heads[position].blanks, statement);
  }
  Matcher matcher{caps, entry, statement, wild, !wild, {}};
  return matcher.match(0, 0);
}

std::int64_t first_fit_among_candidates(const Capabilities& caps, const EntrySet& set,
                                        std::string_view statement) {
  if (set.any_start.empty()) return first_plain_fit(caps, set, statement_key(caps, statement));
  const std::vector<std::uint32_t>& by_byte =
      set.candidates[static_cast<unsigned char>(statement[0])];
  const std::vector<std::uint32_t>& any = set.any_start;
  // (Mostly one entry that any statement may begin, as * THEN.)
  if (by_byte.empty() && any.size() == 1) {
    return entry_fits(caps, set, any[0], statement) ? static_cast<std::int64_t>(any[0]) : -1;
  }
  // The two lists of candidates, taken in list order together.
  std::size_t a = 0, b = 0;
  while (a < by_byte.size() || b < any.size()) {
    std::uint32_t position =
        b == any.size() || (a < by_byte.size() && by_byte[a] < any[b]) ? by_byte[a++] : any[b++];
    if (entry_fits(caps, set, position, statement)) return position;
  }
  return -1;
}

bool ends_with_any(const std::vector<std::string>& endings, std::string_view statement) {
  for (const std::string& ending : endings) {
    // (The last byte turns most statements away before the comparison.)
    if (ending.empty() || statement.empty() || statement.back() != ending.back()) {
      if (ending.empty()) return true;
      continue;
    }
    if (statement.size() >= ending.size() &&
        statement.substr(statement.size() - ending.size()) == ending) {
      return true;
    }
  }
  return false;
}

}  // namespace colvane
