#include "fs/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fs/scratch_dir_for_tests.h"

namespace colvane {
namespace {

TEST(MaskMatches, WildcardsWithoutLetterCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"FOO.BAS", "FOO.BAS", true},
      {"FOO.BAS", "foo.bas", true},
      {"foo.bas", "Foo.Bas", true},
      {"FOO.BAS", "FOO.BA", false},
      {"FOO.BAS", "FOO.BASX", false},
      {"*.BAS", "A.BAS", true},
      {"*.BAS", ".BAS", true},
      {"*.BAS", "A.BAK", false},
      {"*.BAS", "A.B.BAS", true},
      {"*", "ANY.THING", true},
      {"*", "", true},
      {"*.*", "NODOT", true},
      {"*.*", "A.B", true},
      {"FOO.*", "FOO", true},
      {"FOO.*", "FOO.X", true},
      {"FOO.*", "FOOD", false},
      {"F?O.BAS", "FXO.BAS", true},
      {"F?O.BAS", "FO.BAS", false},
      {"???", "AB", false},
      {"???", "ABC", true},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
      {"*AB", "AAB", true},
      {"**", "X", true},
      {"A*", "B", false},
      {"", "", true},
      {"", "A", false},
      {"\xE4*", "\xE4X", true},
      {"\xC4", "\xE4", false},  // only ASCII letters fold
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask_matches(c.pattern, c.name), c.matches) << c.pattern << " / " << c.name;
  }
}

class SearchTest : public ScratchDirTest {
 protected:
  // Every name a search over `mask` returns, then the status that ended it.
  static std::vector<std::string> search_all(const std::string& mask, int& status) {
    SearchState search;
    std::vector<std::string> names;
    for (status = find_first(search, mask, 0); status == 0; status = find_next(search)) {
      std::string field(12, ' ');
      found_name(search, field);
      names.push_back(field);
    }
    return names;
  }
};

TEST_F(SearchTest, ReturnsMatchesInDescendingUpperCaseOrder) {
  write_file("B.BAS", "");
  write_file("a.bas", "");
  write_file("C.BAS", "");
  write_file("D.TXT", "");
  int status = 0;
  std::vector<std::string> expected = {"C.BAS       ", "B.BAS       ", "a.bas       "};
  EXPECT_EQ(search_all("*.BAS", status), expected);
  EXPECT_NE(status, 0);
}

TEST_F(SearchTest, ThreeMatchesThenNonZero) {
  write_file("X1", "");
  write_file("X2", "");
  write_file("X3", "");
  SearchState search;
  EXPECT_EQ(find_first(search, "X?", 0), 0);
  EXPECT_EQ(find_next(search), 0);
  EXPECT_EQ(find_next(search), 0);
  EXPECT_NE(find_next(search), 0);
  EXPECT_NE(find_next(search), 0);
}

TEST_F(SearchTest, OnlyNormalFilesAreReturned) {
  write_file("PLAIN.BAS", "");
  write_file("READONLY.BAS", "");
  ASSERT_EQ(chmod("READONLY.BAS", 0444), 0);
  write_file(".HIDDEN.BAS", "");
  ASSERT_EQ(mkdir("DIR.BAS", 0755), 0);
  ASSERT_EQ(symlink("PLAIN.BAS", "LINK.BAS"), 0);
  ASSERT_EQ(mkfifo("PIPE.BAS", 0644), 0);
  int status = 0;
  std::vector<std::string> expected = {"READONLY.BAS", "PLAIN.BAS   "};
  EXPECT_EQ(search_all("*.BAS", status), expected);
  EXPECT_EQ(search_all("*", status), expected);
}

TEST_F(SearchTest, StatusesOfAFailedSearch) {
  write_file("FOO.BAS", "");
  SearchState search;
  EXPECT_EQ(find_first(search, "", 0), -1);
  EXPECT_EQ(find_first(search, "   ", 0), -1);
  EXPECT_EQ(find_first(search, "*.TXT", 0), 18);
  EXPECT_NE(find_first(search, "NODIR/*.*", 0), 0);
  EXPECT_NE(find_first(search, "FOO.BAS/*.*", 0), 0);
  EXPECT_NE(find_first(search, "FOO.BAS/", 0), 0);
}

TEST_F(SearchTest, StarDotStarTakesNamesWithoutADot) {
  write_file("MAKEFILE", "");
  write_file("A.B", "");
  int status = 0;
  std::vector<std::string> expected = {"MAKEFILE    ", "A.B         "};
  EXPECT_EQ(search_all("*.*", status), expected);
}

TEST_F(SearchTest, MaskDirectoryIsResolvedWithoutCase) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  write_file("Sub/IN.BAS", "");
  write_file("HERE.BAS", "");
  int status = 0;
  std::vector<std::string> expected = {"IN.BAS      "};
  EXPECT_EQ(search_all("SUB/*.BAS", status), expected);
  EXPECT_EQ(search_all(dir_ + "/sub/*.bas", status), expected);
}

TEST_F(SearchTest, FindFirstDropsTheEarlierSearch) {
  write_file("A.BAS", "");
  write_file("B.TXT", "");
  SearchState search;
  ASSERT_EQ(find_first(search, "*.BAS", 0), 0);
  ASSERT_EQ(find_first(search, "*.TXT", 0), 0);
  std::string field(12, ' ');
  found_name(search, field);
  EXPECT_EQ(field, "B.TXT       ");
  EXPECT_NE(find_next(search), 0);
  EXPECT_NE(find_first(search, "*.NONE", 0), 0);
  EXPECT_NE(find_next(search), 0);
}

TEST_F(SearchTest, FoundNameFillsTheFieldFromItsStart) {
  write_file("FOO.BAS", "");
  SearchState search;
  ASSERT_EQ(find_first(search, "foo.bas", 0), 0);
  std::string field(12, ' ');
  EXPECT_EQ(found_name(search, field), 7);
  EXPECT_EQ(field, "FOO.BAS     ");
  std::string marked = "0123456789ABCDEF";
  EXPECT_EQ(found_name(search, marked), 7);
  EXPECT_EQ(marked, "FOO.BAS789ABCDEF");
  std::string short_field(11, '#');
  EXPECT_EQ(found_name(search, short_field), -1);
  EXPECT_EQ(short_field, std::string(11, '#'));
}

TEST_F(SearchTest, LongNamesComeWhole) {
  std::string name = "A-LONG-FILE-NAME.BASIC";
  write_file(name, "");
  SearchState search;
  ASSERT_EQ(find_first(search, "*.BASIC", 0), 0);
  std::string field(12, ' ');
  EXPECT_EQ(found_name(search, field), static_cast<int>(name.size()));
  EXPECT_EQ(field, name);
}

}  // namespace
}  // namespace colvane
