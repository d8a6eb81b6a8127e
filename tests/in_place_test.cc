// In-place mode end to end: files selected by a mask, reindented through
// the temporary file and replaced under their own names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "harness.h"
#include "support/timed_run.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kMessy = crlf({"  IF A", "x", "      END IF"});
const std::string kTidy = crlf({"IF A", "   x", "END IF"});

// "F7.BAS" for 7 (built without operator+, which gcc 12 warns about here).
std::string numbered(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "F%d.BAS", number);
  return name;
}

struct stat stat_of(const Sandbox& box, const std::string& name) {
  struct stat info {};
  ::lstat(box.path(name).c_str(), &info);
  return info;
}

TEST(InPlace, ThreeFilesInAscendingOrderUnderTheirOwnNamesAndPermissions) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("c.bas", kMessy, 0600);
  box.write("A.BAS", kMessy, 0640);
  box.write("b.Bas", kMessy, 0604);
  Result result = box.run({"S.CTL", "*.bas"});
  EXPECT_EQ(result.out,
            "Processing A.BAS         Line  3\n"
            "Processing B.BAS         Line  3\n"
            "Processing C.BAS         Line  3\n");
  EXPECT_EQ(result.exit_status, 0);
  for (const char* name : {"A.BAS", "b.Bas", "c.bas"}) EXPECT_EQ(box.read(name), kTidy) << name;
  EXPECT_EQ(stat_of(box, "c.bas").st_mode & 07777, 0600u);
  EXPECT_EQ(stat_of(box, "A.BAS").st_mode & 07777, 0640u);
  EXPECT_EQ(stat_of(box, "b.Bas").st_mode & 07777, 0604u);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"A.BAS", "S.CTL", "b.Bas", "c.bas"}));
}

TEST(InPlace, OnlyNormalFilesAreListed) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("REAL.BAS", kMessy);
  box.write(".HIDDEN.BAS", kMessy);
  box.mkdir("DIR.BAS");
  ASSERT_EQ(::symlink("REAL.BAS", box.path("LINK.BAS").c_str()), 0);
  Result result = box.run({"S.CTL", "*.BAS"});
  EXPECT_EQ(result.out, "Processing REAL.BAS      Line  3\n");
  EXPECT_EQ(box.read(".HIDDEN.BAS"), kMessy);
  EXPECT_TRUE(S_ISLNK(stat_of(box, "LINK.BAS").st_mode));
}

TEST(InPlace, ReadOnlyInputStopsTheRunAndKeepsEverything) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("A.BAS", kMessy);
  box.write("B.BAS", kMessy, 0444);
  box.write("C.BAS", kMessy);
  Result result = box.run({"S.CTL", "*.BAS"});
  EXPECT_EQ(result.out,
            "Processing A.BAS         Line  3\n"
            "Processing B.BAS         Line  3\n"
            "Path/File access error in module COLVANE  at address 0104:0314\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(box.read("A.BAS"), kTidy);
  EXPECT_EQ(box.read("B.BAS"), kMessy);
  EXPECT_EQ(box.read("A!TEMP!!.TMP"), kTidy);
  EXPECT_EQ(box.read("C.BAS"), kMessy);

  // The next run with nothing to do reports the left-over file and removes it.
  Result summary = box.run({"S.CTL", "*.NONE"});
  EXPECT_EQ(summary.out, " 0 file(s) Processed\n");
  EXPECT_FALSE(box.exists("A!TEMP!!.TMP"));
}

// A mask with a directory part works in that directory, whatever the
// current one holds; the names are shown with the directory part as typed.
TEST(InPlace, MaskWithADirectoryWorksInThatDirectory) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.mkdir("sub");
  box.write("sub/FOO.BAS", kMessy);
  box.write("FOO.BAS", kMessy);
  struct Case {
    const char* mask;
    std::string out, err;
    int exit_status;
  } cases[] = {
      {"sub/*.bas", "Processing SUB/FOO.BAS       Line  3\n", "", 0},
      {"sub/foo.bas", "Processing SUB/FOO.BAS       Line  3\n", "", 0},
      {"sub/NONE.BAS", "SUB/NONE.BAS is not found...\n", "", 1},
      {"NONE.BAS", "NONE.BAS is not found...\n", "", 1},
      {"sub/*.NONE", "", "colvane: no file matches SUB/*.NONE\n", 0},
      {"nodir/*.BAS", "", "colvane: no file matches NODIR/*.BAS\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    box.write("sub/FOO.BAS", kMessy);
    Result result = box.run({"S.CTL", c.mask});
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(box.read("sub/FOO.BAS"), c.exit_status == 0 && c.err.empty() ? kTidy : kMessy);
    EXPECT_EQ(box.read("FOO.BAS"), kMessy);
    EXPECT_EQ(box.list("sub"), std::vector<std::string>{"FOO.BAS"});
  }
}

// The error file of a mask with a directory stands in the current
// directory, as that of a copy-mode input with one does; only the inputs are
// replaced where they were found.
TEST(InPlace, TheErrorFileOfAMaskWithADirectoryIsMadeHere) {
  Sandbox box;
  box.write("E.CTL", kControl + crlf({"<ERRFILE>"}));
  box.mkdir("sub");
  box.write("sub/FOO.BAS", kMessy + crlf({"END IF"}));
  Result result = box.run({"E.CTL", "sub/*.BAS"});
  EXPECT_EQ(result.out, "Processing SUB/FOO.BAS       Line  4\nEND IF without IF in line  4\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(box.read("sub/FOO.BAS"), kTidy + crlf({"END IF"}));
  EXPECT_EQ(box.read("FOO.ERR"), crlf({"END IF without IF in line  4"}));
  EXPECT_EQ(box.list("sub"), std::vector<std::string>{"FOO.BAS"});
}

// find's -exec hands each file over with its directory: each is reindented
// once, where it lies, and no other file is touched.
TEST(InPlace, FindExecReindentsEachFileWhereItLies) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.mkdir("sub");
  box.mkdir("sub/deeper");
  box.write("OTHER.TXT", kMessy);
  for (const char* name : {"A.BAS", "sub/A.BAS", "sub/deeper/b.bas"}) box.write(name, kMessy);
  std::string command = "cd '" + box.dir() + "' && find . -iname '*.bas' -exec '" COLVANE_BINARY
                        "' S.CTL {} \\; | sort";
  FILE* found = ::popen(command.c_str(), "r");
  ASSERT_NE(found, nullptr);
  std::string out;
  char block[4096];
  for (std::size_t got; (got = std::fread(block, 1, sizeof block, found)) > 0;) out.append(block, got);
  EXPECT_EQ(::pclose(found), 0);
  EXPECT_EQ(out,
            "Processing ./A.BAS         Line  3\n"
            "Processing ./SUB/A.BAS         Line  3\n"
            "Processing ./SUB/DEEPER/B.BAS         Line  3\n");
  for (const char* name : {"A.BAS", "sub/A.BAS", "sub/deeper/b.bas"}) EXPECT_EQ(box.read(name), kTidy) << name;
  EXPECT_EQ(box.read("OTHER.TXT"), kMessy);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"A.BAS", "OTHER.TXT", "S.CTL", "sub"}));
  EXPECT_EQ(box.list("sub"), (std::vector<std::string>{"A.BAS", "deeper"}));
  EXPECT_EQ(box.list("sub/deeper"), std::vector<std::string>{"b.bas"});
}

// A file system that takes no rename short of replacing (NFS says EINVAL; an
// old kernel has no such call) still has its files replaced, in batches like
// any other, and keeps no temporary file.
TEST(InPlace, AFileSystemWithoutARenameThatRefusesToReplace) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  for (const char* refusal : {"EINVAL", "ENOSYS"}) {
    SCOPED_TRACE(refusal);
    Sandbox box;
    box.write("S.CTL", kControl);
    for (const char* name : {"A.BAS", "B.BAS"}) box.write(name, kMessy);
    // LeakSanitizer cannot work under ptrace.
    std::string command = "cd '" + box.dir() + "' && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " +
                          "strace -f -qq -o /dev/null -e trace=renameat2 -e inject=renameat2:error=" +
                          refusal + " '" COLVANE_BINARY "' S.CTL '*.BAS' >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    for (const char* name : {"A.BAS", "B.BAS"}) EXPECT_EQ(box.read(name), kTidy) << name;
    // Hidden names too: nothing but the files.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(box.dir())) ++entries;
    EXPECT_EQ(entries, 3u);
  }
}

// The run's own temporary file is never an input: a leftover is reported
// and removed at the end, as after any run that finds nothing to do.
TEST(InPlace, TheTemporaryFileIsNeverSelected) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("A!TEMP!!.TMP", kMessy);
  Result result = box.run({"S.CTL", "*.TMP"});
  EXPECT_EQ(result.out, " 0 file(s) Processed\n");
  EXPECT_EQ(result.err, "colvane: no file matches *.TMP\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_FALSE(box.exists("A!TEMP!!.TMP"));
}

TEST(InPlace, CopyModeOntoTheTemporaryNameReplacesTheInput) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.mkdir("src");
  box.write("src/IN.BAS", kMessy);
  Result result = box.run({"S.CTL", "src/in.bas", "a!temp!!.tmp"});
  EXPECT_EQ(result.out, "Processing SRC/IN.BAS  Line  3\n");
  EXPECT_EQ(box.read("src/IN.BAS"), kTidy);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"S.CTL", "src"}));
  EXPECT_EQ(box.list("src"), (std::vector<std::string>{"IN.BAS"}));
}

TEST(InPlace, CopyModeUnderAnotherNameLeavesATemporaryFileAlone) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kMessy);
  box.write("A!TEMP!!.TMP", "old");
  Result result = box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.out, "Processing IN.BAS  Line  3\n");
  EXPECT_EQ(box.read("A!TEMP!!.TMP"), "old");
  EXPECT_EQ(box.read("IN.BAS"), kMessy);
}

TEST(InPlace, ALinkStaysALink) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.mkdir("real");
  box.write("real/T.BAS", kMessy);
  ASSERT_EQ(::symlink("real/T.BAS", box.path("L.BAS").c_str()), 0);
  Result result = box.run({"S.CTL", "L.BAS", "A!TEMP!!.TMP"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(S_ISLNK(stat_of(box, "L.BAS").st_mode));
  EXPECT_EQ(box.read("real/T.BAS"), kTidy);
}

TEST(InPlace, UnchangedFilesKeepTheirInodeAndTimes) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("TIDY.BAS", kTidy);
  struct stat before = stat_of(box, "TIDY.BAS");
  ::sleep(0);
  Result result = box.run({"S.CTL", "*.*"});
  EXPECT_EQ(result.out,
            "Processing S.CTL         Line  4\n"
            "Processing TIDY.BAS      Line  3\n");
  struct stat after = stat_of(box, "TIDY.BAS");
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_FALSE(box.exists("A!TEMP!!.TMP"));
}

TEST(InPlace, ErrorFileIsNamedAfterTheFirstFoundFile) {
  Sandbox box;
  box.write("S.CTL", crlf({"<OUTDENT>", "WEND", "<ERRFILE>"}));
  box.write("prog.bas", crlf({"wend"}));
  box.write("zed.bas", crlf({"WEND"}));
  Result result = box.run({"S.CTL", "*.BAS"});
  EXPECT_EQ(result.out,
            "Processing PROG.BAS      Line  1\n"
            "WEND without  in line  1\n"
            "Processing ZED.BAS       Line  1\n"
            "WEND without  in line  1\n");
  EXPECT_EQ(box.read("prog.err"), crlf({"WEND without  in line  1", "WEND without  in line  1"}));
}

// The error file the mask selects too is the run's own, not an input.
TEST(InPlace, AnErrorFileTheMaskSelectsIsNoInput) {
  Sandbox box;
  box.write("S.CTL", crlf({"<ERRFILE>"}));
  box.write("A.BAS", kMessy);
  box.write("A.ERR", kMessy);
  Result result = box.run({"S.CTL", "A.*"});
  EXPECT_EQ(result.out, "Processing A.BAS         Line  3\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(box.read("A.ERR"), "");
}

// Every file of the directory, the error file of the run before included:
// the second run passes over it as the first did.
TEST(InPlace, EveryFileTwiceWithAnErrorFile) {
  Sandbox box;
  box.write("E.CTL", crlf({"<ERRFILE>"}));
  box.write("A.BAS", kMessy);
  for (int pass = 1; pass <= 2; ++pass) {
    Result result = box.run({"E.CTL", "*.*"});
    EXPECT_EQ(result.out,
              "Processing A.BAS         Line  3\n"
              "Processing E.CTL         Line  1\n")
        << pass;
    EXPECT_EQ(result.exit_status, 0) << pass;
    EXPECT_EQ(box.list(), (std::vector<std::string>{"A.BAS", "A.ERR", "E.CTL"})) << pass;
    EXPECT_EQ(box.read("A.ERR"), "") << pass;
  }
}

TEST(InPlace, MoreThanAThousandFiles) {
  Sandbox box;
  box.write("S.CTL", kControl);
  for (int i = 0; i < 1100; ++i) box.write(numbered(10000 + i), kMessy);
  Result result = box.run({"S.CTL", "F*.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(box.read("F10000.BAS"), kTidy);
  EXPECT_EQ(box.read("F11099.BAS"), kTidy);
  EXPECT_NE(result.out.find("Processing F11099.BAS    Line  3\n"), std::string::npos);
}

// The input buffer is kept from file to file: a short last line of B must
// not be read together with what A left behind it ("CASE" + "X").
TEST(InPlace, ALastLineDoesNotReachIntoWhatTheFileBeforeLeft) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "CASEX", "<OUTDENT>", "END"}));
  box.write("A.BAS", crlf({"CASEX", "END"}));
  box.write("B.BAS", "CASE");
  Result result = box.run({"S.CTL", "*.BAS"});
  EXPECT_EQ(result.out,
            "Processing A.BAS         Line  2\n"
            "Processing B.BAS         Line  1\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(box.read("B.BAS"), "CASE\r\n");
}

// A run killed at any moment leaves every input holding its old or its new
// text, never missing, empty or partial.
TEST(InPlace, KilledRunsLoseNoFile) {
  std::mt19937 random(2026);
  std::string big_messy, big_tidy;
  for (int i = 0; i < 4000; ++i) {
    big_messy += kMessy;
    big_tidy += kTidy;
  }
  for (int round = 0; round < 25; ++round) {
    Sandbox box;
    box.write("S.CTL", kControl);
    for (int i = 0; i < 12; ++i) box.write(numbered(i), big_messy);
    box.run_killed_after({"S.CTL", "*.BAS"}, static_cast<long>(random() % 40000));
    for (int i = 0; i < 12; ++i) {
      std::string name = numbered(i);
      std::string text = box.read(name);
      EXPECT_TRUE(text == big_messy || text == big_tidy) << name << " round " << round;
    }
  }
}

}  // namespace

// One stack serves the whole run, while each file takes its own style
// variant: a structure that one variant alone opens, left open by a file
// under it, meets files under the other, which know it by its text alone.
TEST(InPlace, AStructureOneStyleVariantOpensMeetsAFileUnderAnother) {
  const std::string control =
      crlf({"<INDENT>", "IF", "FOR", "<OUTDENT>", "END IF", "NEXT", "<VARIANT>", "<INDENT>",
            "SUB", "<OUTDENT>", "END SUB", "<VARIANT>", "<INOUTDENT>", "ELSE"});
  // Under the first variant (SUB bodies indented); under the second (ELSE
  // at the level of its IF), where END SUB closes nothing.
  const std::string first = crlf({"SUB s", "   x = 1"});
  const std::string second = crlf({"IF a", "   x", "ELSE", "   y", "END IF", "END SUB"});
  const std::string first_again = crlf({"SUB t", "   y", "END SUB", "END SUB"});
  struct Case {
    std::vector<std::string> files;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{first, second},
       "Processing A.BAS         Line  2\n"
       "Processing B.BAS         Line  6\n"
       "Expecting END SUB... missing SUB structure in line  1\n"},
      {{first, second, first_again},
       "Processing A.BAS         Line  2\n"
       "Processing B.BAS         Line  6\n"
       "Processing C.BAS         Line  4\n"},
  };
  for (const Case& c : cases) {
    Sandbox box;
    box.write("V.CTL", control);
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      box.write(std::string(1, static_cast<char>('A' + i)) + ".BAS", c.files[i]);
    }
    Result result = box.run({"V.CTL", "*.BAS"});
    EXPECT_EQ(result.out, c.out) << c.files.size();
    EXPECT_EQ(result.exit_status, 0) << c.files.size();
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      EXPECT_EQ(box.read(std::string(1, static_cast<char>('A' + i)) + ".BAS"), c.files[i]);
    }
  }
}

}  // namespace blackbox
