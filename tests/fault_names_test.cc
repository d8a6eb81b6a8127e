// Names that do not lead to a usable file: a read-only input, an input gone
// before its turn, files this user may not read or write, directories where
// files belong, a directory that does not exist, a name the file system
// refuses. Each run ends with exit status 1 and a clear message, and no
// input loses its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "FOR", "<OUTDENT>", "NEXT", "<TABS>", "2"});
const std::string kA = crlf({"FOR I = 1 TO 2", "X = 1", "NEXT"});
const std::string kADone = crlf({"FOR I = 1 TO 2", "  X = 1", "NEXT"});
const std::string kB = crlf({"FOR J = 1 TO 2", "Y = 2", "NEXT"});
const std::string kBDone = crlf({"FOR J = 1 TO 2", "  Y = 2", "NEXT"});
const std::string kC = crlf({"FOR K = 1 TO 2", "Z = 3", "NEXT"});

void write_three_inputs(const Sandbox& box) {
  box.write("S.CTL", kControl);
  box.write("A.BAS", kA);
  box.write("B.BAS", kB);
  box.write("C.BAS", kC);
}

mode_t mode_of(const Sandbox& box, const std::string& name) {
  struct stat info;
  return ::stat(box.path(name).c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(FaultNames, ReadOnlyInputInPlaceStopsBeforeItIsReplaced) {
  Sandbox box;
  write_three_inputs(box);
  ::chmod(box.path("B.BAS").c_str(), 0444);
  Result result = run_in(box, {"S.CTL", "*.BAS"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Path/File access error")) << result.out;
  EXPECT_EQ(box.read("A.BAS"), kADone);
  EXPECT_EQ(box.read("B.BAS"), kB);
  EXPECT_EQ(mode_of(box, "B.BAS"), 0444u);
  EXPECT_EQ(box.read("A!TEMP!!.TMP"), kBDone);
  EXPECT_EQ(box.read("C.BAS"), kC);
}

// The run blocks on its console after the first file (its standard output
// is a full pipe); B is deleted then, after the listing and before its turn.
TEST(FaultNames, InputThatVanishesBetweenListingAndProcessing) {
  Sandbox box;
  write_three_inputs(box);
  bool first_done = false;
  RunOptions options;
  // A's new text is in place, or synced and waiting for its batch's rename
  // under a hidden name, before the console write that blocks.
  auto a_written = [&] {
    if (box.read("A.BAS") == kADone) return true;
    for (const auto& entry : std::filesystem::directory_iterator(box.dir())) {
      std::string name = entry.path().filename().string();
      if (name.rfind(".A!TEMP!!.", 0) != 0) continue;
      try {
        if (box.read(name) == kADone) return true;
      } catch (const std::runtime_error&) {
        // Renamed away meanwhile: looked at again on the next try.
      }
    }
    return false;
  };
  options.while_blocked = [&](pid_t) {
    for (int tries = 0; tries < 6000 && !first_done; ++tries) {
      first_done = !box.exists("A!TEMP!!.TMP") && a_written();
      if (!first_done) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::unlink(box.path("B.BAS").c_str());
  };
  Result result = run_in(box, {"S.CTL", "*.BAS"}, options);
  ASSERT_TRUE(first_done);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "Processing A.BAS         Line  3\n"
            "B.BAS        is not found...\n");
  EXPECT_EQ(box.read("A.BAS"), kADone);
  EXPECT_EQ(box.read("C.BAS"), kC);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"A.BAS", "C.BAS", "S.CTL"}));
}

// Runs as an ordinary user: as root, the child drops to nobody (the sandbox
// is opened up for it); skipped where that user cannot start the binary.
class FaultAsOrdinaryUser : public ::testing::Test {
 protected:
  void SetUp() override { ::chmod(box_.dir().c_str(), 0777); }

  Result run(const std::vector<std::string>& args) {
    RunOptions options;
    options.as_ordinary_user = true;
    return run_in(box_, args, options);
  }

  // Files made as root belong to root; nobody only gets what the mode grants.
  void write(const std::string& name, const std::string& text, int mode) {
    box_.write(name, text, mode);
  }

  bool skip_when_not_runnable(const Result& result) {
    return result.exit_status == kCannotRunAsUser;
  }

  Sandbox box_;
};

TEST_F(FaultAsOrdinaryUser, UnreadableControlFileIsNotFound) {
  write("S.CTL", kControl, 0000);
  write("IN.BAS", kA, 0644);
  Result result = run({"S.CTL", "IN.BAS", "OUT.BAS"});
  if (skip_when_not_runnable(result)) GTEST_SKIP() << "cannot run the binary as nobody";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "S.CTL Indent File not found...\n");
  EXPECT_EQ(box_.read("IN.BAS"), kA);
  EXPECT_FALSE(box_.exists("OUT.BAS"));
}

TEST_F(FaultAsOrdinaryUser, UnreadableInputIsNotFound) {
  write("S.CTL", kControl, 0644);
  write("IN.BAS", kA, 0000);
  Result result = run({"S.CTL", "IN.BAS", "OUT.BAS"});
  if (skip_when_not_runnable(result)) GTEST_SKIP() << "cannot run the binary as nobody";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "IN.BAS is not found...\n");
  EXPECT_FALSE(box_.exists("OUT.BAS"));
}

TEST_F(FaultAsOrdinaryUser, InPlaceInADirectoryThatMayNotBeWritten) {
  write("S.CTL", kControl, 0644);
  write("A.BAS", kA, 0666);
  ::chmod(box_.dir().c_str(), 0555);
  Result result = run({"S.CTL", "*.BAS"});
  if (skip_when_not_runnable(result)) GTEST_SKIP() << "cannot run the binary as nobody";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Path/File access error")) << result.out;
  EXPECT_EQ(box_.read("A.BAS"), kA);
  EXPECT_EQ(box_.list(), (std::vector<std::string>{"A.BAS", "S.CTL"}));
}

TEST_F(FaultAsOrdinaryUser, MaskInADirectoryThatMayNotBeReadStopsTheRun) {
  write("S.CTL", kControl, 0644);
  box_.mkdir("sub");
  write("sub/A.BAS", kA, 0644);
  ::chmod(box_.path("sub").c_str(), 0311);
  Result result = run({"S.CTL", "sub/*.BAS"});
  if (skip_when_not_runnable(result)) GTEST_SKIP() << "cannot run the binary as nobody";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "\nPath/File access error in module COLVANE  at address 0105:0410\n");
}

TEST_F(FaultAsOrdinaryUser, InPlaceOverAFileOfAnotherUserThatMayNotBeWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  write("S.CTL", kControl, 0644);
  write("A.BAS", kA, 0644);  // root's: readable, not writable for nobody
  Result result = run({"S.CTL", "*.BAS"});
  if (skip_when_not_runnable(result)) GTEST_SKIP() << "cannot run the binary as nobody";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Path/File access error")) << result.out;
  EXPECT_EQ(box_.read("A.BAS"), kA);
  EXPECT_EQ(box_.read("A!TEMP!!.TMP"), kADone);
}

TEST(FaultNames, DirectoryGivenAsControlFileInputOrOutput) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kA);
  box.mkdir("DIR");

  Result control = run_in(box, {"DIR", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(control.exit_status, 1);
  EXPECT_EQ(control.out, "DIR Indent File not found...\n");

  Result input = run_in(box, {"S.CTL", "DIR", "OUT.BAS"});
  EXPECT_EQ(input.exit_status, 1);
  EXPECT_EQ(input.out, "DIR is not found...\n");

  Result output = run_in(box, {"S.CTL", "IN.BAS", "DIR"});
  EXPECT_EQ(output.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(output.out, "Path/File access error")) << output.out;

  // An in-place mask never lists a directory, even one whose name matches.
  box.mkdir("SUB.BAS");
  Result in_place = run_in(box, {"S.CTL", "*.BAS"});
  EXPECT_EQ(in_place.exit_status, 0);
  EXPECT_EQ(in_place.out, "Processing IN.BAS        Line  3\n");

  EXPECT_EQ(box.read("IN.BAS"), kADone);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"DIR", "IN.BAS", "S.CTL", "SUB.BAS"}));
  EXPECT_TRUE(box.list("DIR").empty());
}

TEST(FaultNames, OutputInADirectoryThatDoesNotExist) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kA);
  Result result = run_in(box, {"S.CTL", "IN.BAS", "NOWHERE/OUT.BAS"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Path not found")) << result.out;
  EXPECT_EQ(box.read("IN.BAS"), kA);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"IN.BAS", "S.CTL"}));
}

TEST(FaultNames, OutputNameTheFileSystemRefuses) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kA);
  // Longer than any file system here takes for one name.
  Result result = run_in(box, {"S.CTL", "IN.BAS", std::string(300, 'N') + ".BAS"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Bad file name")) << result.out;
  EXPECT_EQ(box.read("IN.BAS"), kA);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"IN.BAS", "S.CTL"}));
}

}  // namespace
}  // namespace blackbox
