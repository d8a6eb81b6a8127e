// Replacements in place go in batches that share one directory sync: every
// file of every batch is replaced, a stop in the middle of a batch still
// makes the replacements of the files before it, and no temporary file of a
// batch stays behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"
#include "support/timed_run.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kMessy = crlf({"  IF A", "x", "      END IF"});
const std::string kTidy = crlf({"IF A", "   x", "END IF"});

std::string numbered(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "F%d.BAS", number);
  return name;
}

// Every name in the sandbox, hidden ones too, sorted.
std::vector<std::string> every_name(const Sandbox& box) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(box.dir())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Batches, EveryFileOfEveryBatchIsReplacedAndNoTemporaryFileStays) {
  Sandbox box;
  box.write("S.CTL", kControl);
  std::vector<std::string> expected{"S.CTL"};
  for (int i = 0; i < 150; ++i) {
    // Every seventh file is in shape already and stays as it is.
    box.write(numbered(100 + i), i % 7 == 0 ? kTidy : kMessy);
    expected.push_back(numbered(100 + i));
  }
  std::sort(expected.begin(), expected.end());
  Result result = box.run({"S.CTL", "F*.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(box.read(numbered(100 + i)), kTidy) << i;
  EXPECT_EQ(every_name(box), expected);
}

TEST(Batches, AStopInTheMiddleOfABatchMakesTheReplacementsBeforeIt) {
  Sandbox box;
  box.write("S.CTL", kControl);
  for (int i = 0; i < 9; ++i) box.write(numbered(i), kMessy, i == 5 ? 0444 : 0644);
  Result result = box.run({"S.CTL", "F*.BAS"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.out.find("Path/File access error"), std::string::npos) << result.out;
  for (int i = 0; i < 9; ++i) EXPECT_EQ(box.read(numbered(i)), i < 5 ? kTidy : kMessy) << i;
  std::vector<std::string> expected{"A!TEMP!!.TMP", "S.CTL"};
  for (int i = 0; i < 9; ++i) expected.push_back(numbered(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(every_name(box), expected);
  EXPECT_EQ(box.read("A!TEMP!!.TMP"), kTidy);
}

// A process that may hold few descriptors makes smaller batches, each file
// of which holds two until its batch is done: the run never stops for want
// of one.
TEST(Batches, FewDescriptorsMakeSmallerBatches) {
  Sandbox box;
  box.write("S.CTL", kControl);
  for (int i = 0; i < 120; ++i) box.write(numbered(100 + i), kMessy);
  std::string command = "cd '" + box.dir() + "' && ulimit -n 64 && '" COLVANE_BINARY
                        "' S.CTL 'F*.BAS' >OUT 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << box.read("OUT");
  for (int i = 0; i < 120; ++i) EXPECT_EQ(box.read(numbered(100 + i)), kTidy) << i;
}

// The syncs of a large batch wait side by side on several threads; a sync
// that fails on any of them stops the run as a failure in file order would:
// the files before the first that failed are replaced, it and the files
// after it are not, and its text waits at "A!TEMP!!.TMP".
TEST(Batches, AFailedSyncAmongManyStopsAtTheFirstInFileOrder) {
  if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  constexpr int kFiles = 40;
  auto messy = [](int i) { return crlf({"  IF A", "x = " + std::to_string(i), "      END IF"}); };
  auto tidy = [](int i) { return crlf({"IF A", "   x = " + std::to_string(i), "END IF"}); };
  // The second sync of each thread fails: which files those are depends on
  // how the threads share the batch.
  struct Case {
    const char* failure;
    const char* message;
  } cases[] = {
      {"EIO", "Device I/O error"},
      {"ENOSPC", "Disk full (make room on the file system)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    Sandbox box;
    box.write("S.CTL", kControl);
    for (int i = 0; i < kFiles; ++i) box.write(numbered(100 + i), messy(i));
    // LeakSanitizer cannot work under ptrace.
    std::string command = "cd '" + box.dir() + "' && ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" " +
                          "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=" +
                          c.failure + ":when=2 '" COLVANE_BINARY "' S.CTL 'F*.BAS' >/dev/null 2>ERR";
    EXPECT_NE(std::system(command.c_str()), 0);
    int replaced = 0;
    while (replaced < kFiles && box.read(numbered(100 + replaced)) == tidy(replaced)) ++replaced;
    EXPECT_GT(replaced, 0);
    EXPECT_LT(replaced, kFiles);
    for (int i = replaced; i < kFiles; ++i) EXPECT_EQ(box.read(numbered(100 + i)), messy(i)) << i;
    EXPECT_EQ(box.read("A!TEMP!!.TMP"), tidy(replaced));
    EXPECT_EQ(box.read("ERR"), "colvane: " + numbered(100 + replaced) + ": " + c.message + "\n");
    std::vector<std::string> expected{"A!TEMP!!.TMP", "ERR", "S.CTL"};
    for (int i = 0; i < kFiles; ++i) expected.push_back(numbered(100 + i));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(every_name(box), expected);
  }
}

}  // namespace
}  // namespace blackbox
