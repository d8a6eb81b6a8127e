/*
 * Checks the search layer from the bottom up: first the wildcard matcher alone, then the compact
 * list of names and file identities, then whole searches over real files. The search tests share a
 * fixture whose helpers flatten a result into plain strings, so a list, an empty list and a
 * failure can all be compared in one expectation. Expected lists are in search order, so these
 * comparisons check sorting as well as selection.
 */
#include "fs/dir_search.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace colvane {
namespace {

// A trailing ".*" also accepts a name without a dot, so "FOO.*" takes "FOO" but not "FOOD". "*AB"
// against "AAB" makes the matcher go back: with an empty star A fits but B meets the second A, so
// the star must take one letter first.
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

// Entries hold an inode each and share the device of nearly all; a file
// on another device (one mounted over a name) keeps its own.
TEST(FoundNames, EachDenotesTheFileItWasFoundAs) {
  std::string names;
  std::deque<FoundName> found;
  FoundDevices devices;
  // Inode 100 occurs on devices 7 and 9, so an entry that kept the inode alone would confuse A.BAS
  // with MOUNTED.BAS. The last pair repeats the third under another name, and both entries must
  // stay.
  const FileId ids[] = {{7, 100}, {7, 101}, {9, 100}, {7, 5}, {8, 5}, {9, 100}};
  const char* words[] = {"A.BAS", "B.BAS", "MOUNTED.BAS", "C.BAS", "OTHER.BAS", "AGAIN.BAS"};
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    ASSERT_EQ(add_found_name(names, found, devices, words[i], ids[i]), Error::none);
  }
  ASSERT_EQ(found.size(), std::size(ids));
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    EXPECT_EQ(found_name(names, found[i]), words[i]);
    EXPECT_EQ(found_id(devices, found[i]), ids[i]) << words[i];
  }
  // Four bytes of offset, four shared by the 31-bit size and the flag, and eight of inode; another
  // field would break this.
  EXPECT_EQ(sizeof(FoundName), 16u);
}

class SearchTest : public ScratchDirTest {
 protected:
  // The names a search over `mask` selects; "error <message>" when it fails.
  static std::vector<std::string> search(const std::string& mask) {
    Matches found;
    // Stale contents go in first, so a search that failed to clear its output would show. The
    // stale entry has size 0 and would come out as an extra empty string.
    found.names = "left over from an earlier search";
    found.found.push_back(FoundName{});
    Error error = find_matches(mask, found);
    // A failure becomes a list of one string, which keeps it distinct from a search that selects
    // nothing.
    if (error != Error::none) return {"error " + std::string(error_message(error))};
    return names_of(found);
  }

 public:
  static std::vector<std::string> names_of(const Matches& found) {
    std::vector<std::string> names;
    // The views point into the list's name store; copying them into strings lets the result
    // outlive the list.
    for (const FoundName& name : found.found) names.emplace_back(found_name(found.names, name));
    return names;
  }
};

TEST_F(SearchTest, SortsByUpperCaseNameThenByBytes) {
  for (const char* name : {"B.BAS", "a.bas", "C.BAS", "D.TXT", "b.bas", "A_.BAS"}) write_file(name, "");
  // Upper-cased, "a.bas" is "A.BAS" and sorts before "A_.BAS" because "." is a lower byte than
  // "_". "B.BAS" and "b.bas" tie there, and their own bytes then put the capital first.
  std::vector<std::string> expected = {"a.bas", "A_.BAS", "B.BAS", "b.bas", "C.BAS"};
  EXPECT_EQ(search("*.BAS"), expected);
}

TEST_F(SearchTest, OnlyNormalFilesAreSelected) {
  write_file("PLAIN.BAS", "");
  write_file("READONLY.BAS", "");
  ASSERT_EQ(chmod("READONLY.BAS", 0444), 0);
  write_file(".HIDDEN.BAS", "");
  ASSERT_EQ(mkdir("DIR.BAS", 0755), 0);
  // The link leads to a file that is itself selected, yet must not appear as a second entry.
  ASSERT_EQ(symlink("PLAIN.BAS", "LINK.BAS"), 0);
  ASSERT_EQ(mkfifo("PIPE.BAS", 0644), 0);
  std::vector<std::string> expected = {"PLAIN.BAS", "READONLY.BAS"};
  EXPECT_EQ(search("*.BAS"), expected);
  EXPECT_EQ(search("*"), expected);
}

TEST_F(SearchTest, WhatSelectsNothing) {
  write_file("FOO.BAS", "");
  // Blanks alone count as an empty mask. The last two masks use a regular file as their directory,
  // which selects nothing instead of failing.
  for (const char* mask : {"", "   ", "*.TXT", "NODIR/*.*", "FOO.BAS/*.*", "FOO.BAS/"}) {
    EXPECT_EQ(search(mask), std::vector<std::string>()) << mask;
  }
}

TEST_F(SearchTest, AnUnreadableDirectoryIsAFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  ASSERT_EQ(mkdir("LOCKED", 0755), 0);
  write_file("LOCKED/IN.BAS", "");
  // Without permission bits the directory is still there but cannot be listed, which must be told
  // apart from a missing one, whose result is an empty list.
  ASSERT_EQ(chmod("LOCKED", 0), 0);
  EXPECT_EQ(search("LOCKED/*.*"), std::vector<std::string>{"error Path/File access error"});
}

TEST_F(SearchTest, StarDotStarTakesNamesWithoutADot) {
  write_file("MAKEFILE", "");
  write_file("A.B", "");
  std::vector<std::string> expected = {"A.B", "MAKEFILE"};
  EXPECT_EQ(search("*.*"), expected);
}

TEST_F(SearchTest, MaskDirectoryIsResolvedWithoutCase) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  write_file("Sub/IN.BAS", "");
  write_file("HERE.BAS", "");
  // One list serves all three searches, so the last expectation also shows that the directory of
  // an earlier search does not linger.
  Matches found;
  ASSERT_EQ(find_matches("SUB/*.BAS", found), Error::none);
  EXPECT_EQ(found.directory, "Sub");
  EXPECT_EQ(names_of(found), std::vector<std::string>{"IN.BAS"});
  ASSERT_EQ(find_matches(dir_ + "/sub/*.bas", found), Error::none);
  EXPECT_EQ(found.directory, dir_ + "/Sub");
  EXPECT_EQ(names_of(found), std::vector<std::string>{"IN.BAS"});
  ASSERT_EQ(find_matches("*.BAS", found), Error::none);
  EXPECT_EQ(found.directory, "");
}

TEST_F(SearchTest, LongNamesComeWhole) {
  write_file("A-LONG-FILE-NAME.BASIC", "");
  EXPECT_EQ(search("*.BASIC"), std::vector<std::string>{"A-LONG-FILE-NAME.BASIC"});
}

}  // namespace
}  // namespace colvane
