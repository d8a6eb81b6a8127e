/*
 * Checks the name functions in two ways: trimming, splitting and joining on plain strings, and
 * resolving, finding and identifying against real files. The fixture tests make files by relative
 * names and look them up the same way, so they need the scratch directory to be the current one;
 * one test also reaches it through dir_. Two helpers fold an Error and its path into one string,
 * so that a single comparison covers both outcomes.
 */
#include "fs/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "scratch_dir.h"

namespace colvane {
namespace {

using namespace std::string_literals;

// The cut at the NUL comes before the trimming: "A \0B" must give "A", where the other order would
// leave the blank in "A ".
TEST(CleanName, DropsTrailingBlanksAndWhatFollowsANul) {
  struct Case {
    // These are std::string, not const char*, so that the s literals keep the bytes after their
    // NUL.
    std::string typed, name;
  } cases[] = {
      {"FOO.BAS", "FOO.BAS"}, {"FOO.BAS     ", "FOO.BAS"},
      {"  FOO", "  FOO"},     {"   ", ""},
      {"A\0B"s, "A"},         {"A \0B"s, "A"},
      {"A\tB\t", "A\tB\t"},  // only blanks are trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(clean_name(c.typed), c.name) << c.typed;
}

// A slash at the very start stays as the directory, so "/FOO" gives "/" and does not turn into a
// relative name.
TEST(SplitPath, CutsAtTheLastSlash) {
  struct Case {
    std::string name, directory, last;
  } cases[] = {
      {"FOO.BAS", "", "FOO.BAS"}, {"SUB/FOO.BAS", "SUB", "FOO.BAS"},
      {"/FOO", "/", "FOO"},       {"/A/B/C", "/A/B", "C"},
      {"SUB/", "SUB", ""},
  };
  for (const Case& c : cases) {
    std::string directory, last;
    split_path(c.name, directory, last);
    EXPECT_EQ(directory, c.directory) << c.name;
    EXPECT_EQ(last, c.last) << c.name;
  }
}

// An empty directory adds no slash, since "/F" would name a file in the root.
TEST(JoinPath, AddsOneSlash) {
  EXPECT_EQ(join_path("", "F"), "F");
  EXPECT_EQ(join_path("D", "F"), "D/F");
  EXPECT_EQ(join_path("/", "F"), "/F");
  EXPECT_EQ(join_path("D/", "F"), "D/F");
}

using ResolveTest = ScratchDirTest;

// Gives the resolved path, or "error " and the message, so a test that expects a path shows the
// reason when it fails.
std::string resolved_or_error(const std::string& typed) {
  std::string resolved;
  Error error = resolve_existing(typed, resolved);
  return error == Error::none ? resolved : "error " + std::string(error_message(error));
}

// Each later step counts only when the earlier ones find nothing. "Lower.Bas" has two case
// variants on disk, yet it is not ambiguous, because the upper-case try finds LOWER.BAS before any
// search without case.
TEST_F(ResolveTest, TriesTypedThenUpperThenAnyCase) {
  write_file("FOO.BAS", "");
  write_file("Mixed.Bas", "");
  write_file("lower.bas", "");
  write_file("LOWER.BAS", "");
  EXPECT_EQ(resolved_or_error("FOO.BAS"), "FOO.BAS");
  EXPECT_EQ(resolved_or_error("foo.bas"), "FOO.BAS");
  EXPECT_EQ(resolved_or_error("MIXED.BAS"), "Mixed.Bas");
  EXPECT_EQ(resolved_or_error("lower.bas"), "lower.bas");  // the typed spelling wins
  EXPECT_EQ(resolved_or_error("Lower.Bas"), "LOWER.BAS");
  EXPECT_EQ(resolved_or_error("./foo.bas"), "./FOO.BAS");
}

TEST_F(ResolveTest, SeveralCaseVariantsMakeANameAmbiguous) {
  // The pairs here differ in case alone, so this test needs a case-sensitive file system. Neither
  // FOO.BAS nor SUB exists, which forces the search without case.
  write_file("fOO.bas", "");
  write_file("Foo.bas", "");
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  ASSERT_EQ(mkdir("SUb", 0755), 0);
  EXPECT_EQ(resolved_or_error("FoO.BaS"), "error Bad file name");
  EXPECT_EQ(resolved_or_error("sub/x.bas"), "error Bad file name");
  std::string path;
  // Creating fails as well: picking one of the variants, or making a third, would be a guess.
  EXPECT_EQ(resolve_for_create("foo.BAS", path), Error::bad_file_name);
  EXPECT_EQ(resolve_for_create("sub/new.bas", path), Error::bad_file_name);
  // Typed or upper-case spellings are not ambiguous.
  EXPECT_EQ(resolved_or_error("Foo.bas"), "Foo.bas");
  EXPECT_EQ(resolved_or_error("Sub"), "Sub");
}

TEST_F(ResolveTest, ResolvesEachDirectoryWithoutCase) {
  ASSERT_EQ(mkdir("Sub", 0755), 0);
  ASSERT_EQ(mkdir("Sub/deeper", 0755), 0);
  write_file("Sub/deeper/In.Bas", "");
  EXPECT_EQ(resolved_or_error("SUB/DEEPER/IN.BAS"), "Sub/deeper/In.Bas");
  // The doubled slash comes back as one, and each part takes its spelling on disk.
  EXPECT_EQ(resolved_or_error("sub//Deeper/in.bas"), "Sub/deeper/In.Bas");
  EXPECT_EQ(resolved_or_error(dir_ + "/SUB/DEEPER/IN.BAS"), dir_ + "/Sub/deeper/In.Bas");
}

TEST_F(ResolveTest, TellsAMissingDirectoryFromAMissingFile) {
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  write_file("FILE", "");
  EXPECT_EQ(resolved_or_error("NONE.BAS"), "error File not found");
  EXPECT_EQ(resolved_or_error("SUB/NONE.BAS"), "error File not found");
  EXPECT_EQ(resolved_or_error("NODIR/NONE.BAS"), "error Path not found");
  // A regular file used as a directory counts as a missing path, not a missing file.
  EXPECT_EQ(resolved_or_error("FILE/NONE.BAS"), "error Path not found");
  EXPECT_EQ(resolved_or_error(""), "error File not found");
  EXPECT_EQ(resolved_or_error("    "), "error File not found");
}

TEST_F(ResolveTest, TrailingBlanksAreNotPartOfTheName) {
  write_file("FOO.BAS", "");
  EXPECT_EQ(resolved_or_error("FOO.BAS     "), "FOO.BAS");
  EXPECT_EQ(resolved_or_error("foo.bas "), "FOO.BAS");
}

TEST_F(ResolveTest, LongNamesAreNeverCut) {
  std::string long_name(100, 'L');
  // A file named by the first 79 letters exists, so a lookup that cut the name there would find it
  // instead of failing.
  std::string cut = long_name.substr(0, 79);
  write_file(cut, "");
  EXPECT_EQ(resolved_or_error(long_name), "error File not found");
  write_file(long_name, "");
  EXPECT_EQ(resolved_or_error(std::string(100, 'l')), long_name);
}

TEST_F(ResolveTest, CreateTakesTheExistingFileOrTheTypedName) {
  ASSERT_EQ(mkdir("OUT", 0755), 0);
  write_file("OUT/OLD.TXT", "");
  std::string resolved;
  ASSERT_EQ(resolve_for_create("out/old.txt", resolved), Error::none);
  EXPECT_EQ(resolved, "OUT/OLD.TXT");
  // The directory takes its spelling on disk, while the new last part keeps the typed case and
  // loses only its blanks.
  ASSERT_EQ(resolve_for_create("out/New.Txt  ", resolved), Error::none);
  EXPECT_EQ(resolved, "OUT/New.Txt");
  ASSERT_EQ(resolve_for_create("new.txt", resolved), Error::none);
  EXPECT_EQ(resolved, "new.txt");
  EXPECT_EQ(resolve_for_create("NODIR/NEW.TXT", resolved), Error::path_not_found);
  EXPECT_EQ(resolve_for_create("OUT/OLD.TXT/NEW", resolved), Error::path_not_found);
}

std::string found_or_error(const std::string& typed) {
  std::string path;
  Error error = find_file(typed, path);
  return error == Error::none ? path : "error " + std::string(error_message(error));
}

TEST_F(ResolveTest, FindsOnlyReadableRegularFiles) {
  write_file("FOO.BAS", "x");
  ASSERT_EQ(mkdir("DIR.BAS", 0755), 0);
  // A link to a regular file is found under its own name, not its target's; a dangling one counts
  // as missing.
  ASSERT_EQ(symlink("FOO.BAS", "LINK.BAS"), 0);
  ASSERT_EQ(symlink("GONE.BAS", "DANGLING.BAS"), 0);
  ASSERT_EQ(mkfifo("PIPE.BAS", 0644), 0);
  struct Case {
    const char* typed;
    const char* found;
  } cases[] = {
      {"FOO.BAS", "FOO.BAS"},
      {"foo.bas     ", "FOO.BAS"},
      {"link.bas", "LINK.BAS"},
      {"DIR.BAS", "error File not found"},
      {"DANGLING.BAS", "error File not found"},
      {"PIPE.BAS", "error File not found"},
      {"NONE.BAS", "error File not found"},
      {"NODIR/NONE.BAS", "error Path not found"},
      {"", "error File not found"},
  };
  for (const Case& c : cases) EXPECT_EQ(found_or_error(c.typed), c.found) << c.typed;
}

TEST_F(ResolveTest, AnUnreadableFileIsNotFound) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_file("SECRET.BAS", "x");
  ASSERT_EQ(chmod("SECRET.BAS", 0), 0);
  // Only success is ruled out; which error comes back is left open.
  EXPECT_NE(found_or_error("SECRET.BAS"), "SECRET.BAS");
}

// Hard and symbolic links must give the identity of the file they lead to.
TEST_F(ResolveTest, IdentifyTellsOneFileByAnyName) {
  write_file("A", "");
  write_file("B", "");
  ASSERT_EQ(link("A", "HARD"), 0);
  ASSERT_EQ(symlink("A", "SOFT"), 0);
  FileId a, b, hard, soft, none;
  bool exists = false;
  for (auto [name, id] : {std::pair{"A", &a}, {"B", &b}, {"HARD", &hard}, {"SOFT", &soft}}) {
    ASSERT_EQ(identify_file(name, *id, exists), Error::none) << name;
    EXPECT_TRUE(exists) << name;
  }
  EXPECT_EQ(a, hard);
  EXPECT_EQ(a, soft);
  EXPECT_NE(a, b);
  // A missing file is not an error. `exists` is still true from the loop, so the next check proves
  // that the call clears it.
  EXPECT_EQ(identify_file("NONE", none, exists), Error::none);
  EXPECT_FALSE(exists);
  EXPECT_EQ(identify_file("A/NONE", none, exists), Error::path_not_found);
}

}  // namespace
}  // namespace colvane
