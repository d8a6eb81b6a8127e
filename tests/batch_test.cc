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

}  // namespace
}  // namespace blackbox
