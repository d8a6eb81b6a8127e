#include "control/keyword_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "reference/reference_engine.h"

namespace colvane {
namespace {

// The lookup on a line that ends its heap block (a sanitizer sees a read
// past it) and on a padded copy whose padding is made of entry bytes.
std::vector<KeywordMatches> lookups(const KeywordLists& lists, const KeywordIndex& index,
                                    std::string_view line) {
  reference::LineAtBlockEnd exact(line);
  std::string padded = reference::padded_copy(lists, "", line);
  KeywordMatches unpadded_found, padded_found;
  find_entries(index, exact.view(), unpadded_found, false);
  find_entries(index, std::string_view(padded.data(), line.size()), padded_found, true);
  return {unpadded_found, padded_found};
}

std::string shown(const KeywordMatches& found) {
  std::string text;
  for (std::int64_t position : found.positions) text += std::to_string(position) + " ";
  return text;
}

KeywordLists lists_of(const std::vector<std::vector<std::string>>& words) {
  KeywordLists lists;
  for (std::size_t list = 0; list < words.size(); ++list) {
    for (const std::string& word : words[list]) add_entry(lists.by_kind[list], word);
  }
  return lists;
}

struct Lookup {
  const char* what;
  std::vector<std::vector<std::string>> lists;  // indent, outdent, in_out, ...
  std::string line;
  KeywordMatches expected;
};

KeywordMatches matches(std::array<std::int64_t, kListKinds> positions) {
  return KeywordMatches{positions};
}

TEST(KeywordIndex, Lookups) {
  const std::vector<std::string> closers = {"END IF", "END SUB", "END SELECT", "END FUNCTION",
                                            "END"};
  // With "AB\xFF", 64 distinct bytes: one class more than a bit set has bits.
  std::string filler;
  for (char c = '!'; filler.size() < 61; ++c) {
    if (c != 'A' && c != 'B') filler += c;
  }
  const std::vector<Lookup> cases = {
      {"first in list order, not the longest",
       {{}, closers},
       "end if x",
       matches({-1, 0, -1, -1, -1, -1})},
      {"an entry ending inside the tree",
       {{}, closers},
       "ENDING = 1",
       matches({-1, 4, -1, -1, -1, -1})},
      {"one word in two lists",
       {{"CASE", "CASEA", "CASEB", "CASEC", "CASED"}, {"CASE"}},
       "CASE 2",
       matches({0, 0, -1, -1, -1, -1})},
      {"one word in three lists, ending at a branch",
       {{"CASEA", "CASEB", "CASEC", "CASED", "CASE"}, {"CASE"}, {}, {}, {}, {"CASE"}},
       "CASE",
       matches({4, 0, -1, -1, -1, 0})},
      {"an entry longer than the line", {{"CASEX"}}, "CASE", matches({-1, -1, -1, -1, -1, -1})},
      {"an entry of two bytes ending where longer ones branch",
       {{"DO", "DO WHILE", "DO UNTIL", "DOCASE", "DOW"}},
       "DOT = 1",
       matches({0, -1, -1, -1, -1, -1})},
      {"entries of 64 distinct bytes",
       {{"AB\xFF", filler}},
       "AB\xFF x",
       matches({0, -1, -1, -1, -1, -1})},
      {"entries of one byte",
       {{"*", "A"}, {}, {}, {}, {}, {"*"}},
       "*x",
       matches({0, -1, -1, -1, -1, 0})},
      {"a long entry compared past its first eight bytes",
       {{"BEGIN SEQUENCE", "BEGIN SEQUENCE NOW"}},
       "begin sequencE now",
       matches({0, -1, -1, -1, -1, -1})},
      {"no entry", {{"IF"}, {"END IF"}}, "PRINT", matches({-1, -1, -1, -1, -1, -1})},
      {"an empty line", {{"IF"}}, "", matches({-1, -1, -1, -1, -1, -1})},
  };
  for (const Lookup& c : cases) {
    KeywordLists lists = lists_of(c.lists);
    KeywordIndex index = build_keyword_index(lists);
    for (const KeywordMatches& found : lookups(lists, index, c.line)) {
      EXPECT_EQ(shown(found), shown(c.expected)) << c.what;
    }
    EXPECT_EQ(shown(reference::first_fits(lists, c.line)), shown(c.expected)) << c.what;
  }
}

TEST(KeywordIndex, DefaultIndexHasNoEntry) {
  KeywordMatches found;
  find_entries(KeywordIndex{}, "IF", found);
  EXPECT_EQ(found, KeywordMatches{});
}

// Random lists over a small alphabet, so that entries share prefixes, stand
// in several lists and run longer than the lines, against the scan of each
// list in order; now and then over every byte but the small letters, so that
// the entries hold more distinct bytes than the index's bit sets have bits.
class RandomLists {
 public:
  explicit RandomLists(unsigned seed) : random_(seed) {
    for (int byte = 0; byte < 256; ++byte) {
      if (byte < 'a' || byte > 'z') wide_ += static_cast<char>(byte);
    }
  }

  std::string word() {
    std::string text;
    std::size_t length = 1 + pick(pick(5) == 0 ? 40 : 7);
    for (std::size_t i = 0; i < length; ++i) text += alphabet_[pick(alphabet_.size())];
    if (text.front() == ' ') text.front() = 'E';  // no entry begins with a blank
    return text;
  }

  KeywordLists lists() {
    alphabet_ = pick(4) == 0 ? std::string_view(wide_) : kNarrow;
    std::vector<std::string> pool;
    std::size_t pool_size = 1 + pick(pick(3) == 0 ? 60 : 12);
    for (std::size_t i = 0; i < pool_size; ++i) {
      // Many pool words extend another one.
      pool.push_back(i > 0 && pick(2) == 0 ? pool[pick(i)] + word() : word());
    }
    KeywordLists lists;
    for (KeywordList& list : lists.by_kind) {
      std::size_t count = pick(pick(2) == 0 ? 3 : 25);
      for (std::size_t i = 0; i < count; ++i) add_entry(list, pool[pick(pool.size())]);
    }
    return lists;
  }

  // A line near some entry: the entry itself, cut short, grown, in small
  // letters, with a byte changed, or a word of its own.
  std::string line(const KeywordLists& lists) {
    std::vector<const std::string*> entries;
    for (const KeywordList& list : lists.by_kind) {
      for (const std::string& entry : list.entries) entries.push_back(&entry);
    }
    std::string text = entries.empty() || pick(8) == 0 ? word() : *entries[pick(entries.size())];
    switch (pick(6)) {
      case 0:
        text.resize(pick(text.size() + 1));
        break;
      case 1:
        text += word();
        break;
      case 2:
        for (char& c : text) c = pick(2) == 0 ? ascii_lower(c) : c;
        break;
      case 3:
        if (!text.empty()) text[pick(text.size())] = alphabet_[pick(alphabet_.size())];
        break;
      default:
        break;
    }
    return text;
  }

 private:
  // Any byte may stand in an entry as far as the index goes, NUL too.
  static constexpr std::string_view kNarrow{"ENDIFCASE X\t\x80\xFF'\0", 16};
  std::string wide_;
  std::string_view alphabet_ = kNarrow;
  std::size_t pick(std::size_t below) { return below == 0 ? 0 : random_() % below; }
  std::mt19937 random_;
};

TEST(KeywordIndex, AgreesWithTheScanOfEachList) {
  RandomLists random(20261224);
  for (int round = 0; round < 1500; ++round) {
    KeywordLists lists = random.lists();
    KeywordIndex index = build_keyword_index(lists);
    for (int i = 0; i < 60; ++i) {
      std::string line = random.line(lists);
      std::string expected = shown(reference::first_fits(lists, line));
      for (const KeywordMatches& found : lookups(lists, index, line)) {
        ASSERT_EQ(shown(found), expected) << "round " << round << ", line \"" << line << '"';
      }
    }
  }
}

// Whether some entry begins with `prefix` (upper case), of `length` bytes
// exactly when `exact` is set.
bool some_entry(const KeywordLists& lists, std::string_view prefix, bool exact) {
  for (const KeywordList& list : lists.by_kind) {
    for (const std::string& entry : list.entries) {
      if (entry.starts_with(prefix) && (!exact || entry.size() == prefix.size())) return true;
    }
  }
  return false;
}

// Most lines go no further than their first bytes: a line is turned away
// before any walk when no entry has its first two bytes (nor is its first
// byte alone), and, while the entries hold 63 distinct bytes at most, also
// when none of those entries has its first three bytes or is two bytes long.
TEST(KeywordIndex, TurnsAwayLinesByTheirFirstBytes) {
  RandomLists random(7);
  int turned_away = 0;
  for (int round = 0; round < 1500; ++round) {
    KeywordLists lists = random.lists();
    KeywordIndex index = build_keyword_index(lists);
    std::string bytes;
    for (const KeywordList& list : lists.by_kind) {
      for (const std::string& entry : list.entries) bytes += entry;
    }
    std::sort(bytes.begin(), bytes.end());
    bool few_bytes = std::unique(bytes.begin(), bytes.end()) - bytes.begin() <= 63;
    for (int i = 0; i < 60; ++i) {
      std::string line = ascii_upper(random.line(lists));
      if (line.empty() || some_entry(lists, line.substr(0, 1), true)) continue;
      std::string_view two = std::string_view(line).substr(0, 2);
      bool away = !some_entry(lists, two, false) ||
                  (few_bytes && line.size() >= 2 && !some_entry(lists, two, true) &&
                   (line.size() == 2 || !some_entry(lists, line.substr(0, 3), false)));
      if (!away) continue;
      ASSERT_EQ(walk_start(index, line), nullptr)
          << "round " << round << ", line \"" << line << '"';
      ++turned_away;
    }
  }
  EXPECT_GT(turned_away, 10000);
}

}  // namespace
}  // namespace colvane
