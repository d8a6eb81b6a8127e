/*
 * Checks how arguments become command words: a table covers trimming, dropping and the carriage
 * return by typed spelling, and a second test compares both spellings.
 */
#include "run/arguments.h"

#include <gtest/gtest.h>

namespace colvane {
namespace {

std::vector<std::string> typed(const std::vector<CommandWord>& words) {
  std::vector<std::string> out;
  for (const CommandWord& word : words) out.push_back(word.typed);
  return out;
}

TEST(Arguments, OneWordPerArgument) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> words;
  };
  // In the last case the second argument is empty before its carriage return, so it adds no word,
  // yet it still ends the list and "c" is lost.
  const std::vector<Case> cases = {
      {{}, {}},
      {{" \t  "}, {}},
      {{"a", "", "b"}, {"a", "b"}},
      {{"my prog.bas"}, {"my prog.bas"}},
      {{" \ta\tb c \t"}, {"a\tb c"}},
      {{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}},
      {{"a", "b\rjunk", "c"}, {"a", "b"}},
      {{"a", "\rb", "c"}, {"a"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(typed(split_arguments(c.args)), c.words) << ::testing::PrintToString(c.args);
  }
}

TEST(Arguments, WordsKeepTypedSpellingBesideUpperCase) {
  std::vector<CommandWord> words = split_arguments({"style.ctl", "Sub/In é.bas"});
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].shown, "STYLE.CTL");
  // The "é" stays as it is, since only the letters a-z are changed.
  EXPECT_EQ(words[1].shown, "SUB/IN é.BAS");
  EXPECT_EQ(words[1].typed, "Sub/In é.bas");
}

}  // namespace
}  // namespace colvane
