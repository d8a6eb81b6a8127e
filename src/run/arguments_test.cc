#include "run/arguments.h"

#include <gtest/gtest.h>

namespace colvane {
namespace {

TEST(Arguments, SplitTable) {
  struct Case {
    std::string tail;
    std::vector<std::string> words;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t  ", {}},
      {"a b c", {"a", "b", "c"}},
      {"a\tb \t c", {"a", "b", "c"}},
      {"  a  ", {"a"}},
      {"1 2 3 4 5 6 7 8 9 10 11 12", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_arguments(c.tail, 10), c.words) << c.tail;
}

TEST(Arguments, TailJoinsArgumentsAndStopsAtCarriageReturn) {
  char program[] = "colvane";
  char first[] = "  style.ctl";
  char second[] = "in.bas\rjunk";
  char third[] = "out.bas";
  char* argv[] = {program, first, second, third, nullptr};
  EXPECT_EQ(command_tail(4, argv), "style.ctl in.bas");
}

TEST(Arguments, WordsKeepTypedSpellingBesideUpperCase) {
  std::vector<CommandWord> words = command_words("style.ctl\tSub/In.bas");
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].shown, "STYLE.CTL");
  EXPECT_EQ(words[0].typed, "style.ctl");
  EXPECT_EQ(words[1].shown, "SUB/IN.BAS");
  EXPECT_EQ(words[1].typed, "Sub/In.bas");
}

}  // namespace
}  // namespace colvane
