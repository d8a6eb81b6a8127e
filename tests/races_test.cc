// Other writers acting while a run works: the temporary name swapped for a
// link before the owner step, an input swapped for a link after the
// directory search, an editor saving an input while it is reindented. Each
// window is held open at its system call with strace, so that it is hit
// every time; the run must leave the other writer's files alone and stop.
// Two honest runs over the same files are no such writers: they take their
// turns.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "fault_support.h"
#include "harness.h"
#include "support/timed_run.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kMessy = crlf({"  IF A", "x", "      END IF"});
const std::string kTidy = crlf({"IF A", "   x", "END IF"});
const std::string kSecret = "root's secret\n";
const std::string kEditor = "PRINT \"EDITOR\"\r\n";

struct stat lstat_of(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

// run/ with the control file and inputs, outside/SECRET.TXT mode 0600.
struct Scene {
  Sandbox box;
  std::string run = box.path("run");
  Scene() {
    box.mkdir("run");
    box.mkdir("outside");
    box.write("outside/SECRET.TXT", kSecret, 0600);
    box.write("run/S.CTL", kControl);
  }
  std::string at(const std::string& name) const { return run + "/" + name; }
  void expect_secret_untouched() const {
    EXPECT_EQ(box.read("outside/SECRET.TXT"), kSecret);
    EXPECT_EQ(lstat_of(box.path("outside/SECRET.TXT")).st_mode & 07777, 0600u);
  }
};

// The name the run's temporary file stands under now: the fixed one while
// it is written, or a hidden one of its own while it waits for its batch.
std::string temp_name_now(const Scene& scene) {
  std::string found = "A!TEMP!!.TMP";
  DIR* dir = ::opendir(scene.run.c_str());
  while (const dirent* entry = dir == nullptr ? nullptr : ::readdir(dir)) {
    if (std::string(entry->d_name).rfind(".A!TEMP!!.", 0) == 0) found = entry->d_name;
  }
  if (dir != nullptr) ::closedir(dir);
  return found;
}

class Races : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_strace()) GTEST_SKIP() << "strace is not installed";
  }
};

// The temporary name becomes a link to a file elsewhere after the text is
// written and before the owner and mode are given: neither that file nor
// the input may change hands or text.
TEST_F(Races, TheTemporaryNameSwappedBeforeTheOwnerStep) {
  Scene scene;
  scene.box.write("run/A.BAS", kMessy, 0640);
  HeldCall held{"fchown", "", 3000, [&] {
                  std::string name = scene.at(temp_name_now(scene));
                  ::unlink(name.c_str());
                  ::symlink("../outside/SECRET.TXT", name.c_str());
                }};
  TimedResult result = run_timed(scene.run, {"S.CTL", "*.BAS"}, 60, held);
  ASSERT_TRUE(result.held);
  ASSERT_FALSE(result.timed_out);
  scene.expect_secret_untouched();
  struct stat input = lstat_of(scene.at("A.BAS"));
  EXPECT_TRUE(S_ISREG(input.st_mode));
  EXPECT_EQ(scene.box.read("run/A.BAS"), kMessy);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "File already open")) << result.out;
}

// An input found by the search is swapped for a link to a file elsewhere
// before its turn comes: the file elsewhere stays as it is, and so does the
// link.
TEST_F(Races, AnInputSwappedForALinkAfterTheSearch) {
  Scene scene;
  scene.box.write("run/A.BAS", kMessy);
  scene.box.write("run/ZZ.BAS", kMessy);
  HeldCall held{"openat", "A.BAS", 3000, [&] {
                  ::rename(scene.at("ZZ.BAS").c_str(), scene.at("ZZ.ORIG").c_str());
                  ::symlink("../outside/SECRET.TXT", scene.at("ZZ.BAS").c_str());
                }};
  TimedResult result = run_timed(scene.run, {"S.CTL", "*.BAS"}, 60, held);
  ASSERT_TRUE(result.held);
  ASSERT_FALSE(result.timed_out);
  scene.expect_secret_untouched();
  EXPECT_TRUE(S_ISLNK(lstat_of(scene.at("ZZ.BAS")).st_mode));
  EXPECT_EQ(scene.box.read("run/ZZ.ORIG"), kMessy);
  EXPECT_EQ(scene.box.read("run/A.BAS"), kTidy);
  EXPECT_EQ(result.out, "Processing A.BAS         Line  3\nZZ.BAS       is not found...\n");
  EXPECT_EQ(result.exit_status, 1);
}

// An editor saves an input while the run reindents it, by a new file renamed
// over it or by writing it in place: the editor's text stays, the run stops,
// and the reindented text waits in the private temporary file.
TEST_F(Races, AnEditorsSaveWhileTheInputIsReindented) {
  struct Case {
    const char* how;
    void (*save)(const std::string& run);
  } cases[] = {
      {"a new file renamed over it",
       [](const std::string& run) {
         int fd = ::open((run + "/N").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
         [[maybe_unused]] ssize_t n = ::write(fd, kEditor.data(), kEditor.size());
         ::close(fd);
         ::rename((run + "/N").c_str(), (run + "/BIG.BAS").c_str());
       }},
      {"written in place",
       [](const std::string& run) {
         int fd = ::open((run + "/BIG.BAS").c_str(), O_WRONLY | O_TRUNC);
         [[maybe_unused]] ssize_t n = ::write(fd, kEditor.data(), kEditor.size());
         ::close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    Scene scene;
    scene.box.write("run/BIG.BAS", kMessy);
    HeldCall held{"fsync", "", 3000, [&] { c.save(scene.run); }};
    TimedResult result = run_timed(scene.run, {"S.CTL", "*.BAS"}, 60, held);
    ASSERT_TRUE(result.held);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(scene.box.read("run/BIG.BAS"), kEditor);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(ends_with_failure_stop(result.out, "File already open")) << result.out;
    EXPECT_EQ(scene.box.read("run/A!TEMP!!.TMP"), kTidy);
    EXPECT_EQ(lstat_of(scene.at("A!TEMP!!.TMP")).st_mode & 07777, 0600u);
  }
}

// Replacements waiting for their batch's sync stay the run's own, this
// user's and 0600, up to their owner step: what a run killed then leaves
// says nothing to others, and the next run of this user sweeps it.
TEST_F(Races, ReplacementsWaitingForTheirBatchArePrivate) {
  Scene scene;
  const std::vector<std::string> names = {"A.BAS", "B.BAS", "C.BAS"};
  for (const std::string& name : names) {
    scene.box.write("run/" + name, kMessy, 0644);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(scene.at(name).c_str(), kNobody, kNogroup), 0);
    }
  }
  std::vector<struct stat> waiting;
  HeldCall held{"fchown", "", 3000, [&] {
                  DIR* dir = ::opendir(scene.run.c_str());
                  while (const dirent* entry = ::readdir(dir)) {
                    if (std::string(entry->d_name).rfind(".A!TEMP!!.", 0) == 0) {
                      waiting.push_back(lstat_of(scene.at(entry->d_name)));
                    }
                  }
                  ::closedir(dir);
                }};
  TimedResult result = run_timed(scene.run, {"S.CTL", "*.BAS"}, 60, held);
  ASSERT_TRUE(result.held);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  ASSERT_EQ(waiting.size(), names.size());
  for (const struct stat& info : waiting) {
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
  for (const std::string& name : names) {
    EXPECT_EQ(scene.box.read("run/" + name), kTidy) << name;
    struct stat info = lstat_of(scene.at(name));
    EXPECT_EQ(info.st_mode & 07777, 0644u) << name;
    if (::geteuid() == 0) {
      EXPECT_EQ(info.st_uid, kNobody) << name;
    }
  }
}

// A second run over the same mask, started while the first is between two
// replacements, waits for the first and then finds every file as the first
// left it: both end well, neither stops at a file the other replaced or at
// the other's temporary file.
TEST_F(Races, TwoInPlaceRunsOverTheSameFilesTakeTurns) {
  Scene scene;
  for (const char* name : {"A.BAS", "B.BAS", "C.BAS"}) scene.box.write(std::string("run/") + name, kMessy);
  const std::string kRows = "Processing A.BAS         Line  3\n"
                            "Processing B.BAS         Line  3\n"
                            "Processing C.BAS         Line  3\n"
                            "Processing S.CTL         Line  4\n";
  TimedResult second;
  std::thread second_run;
  // Held at the rename onto B.BAS, long enough for a second run to start on
  // a loaded machine and wait out its patience with the lock.
  const int kHold_ms = 8000;
  HeldCall held{"renameat", "B.BAS", kHold_ms, [&] {
                  second_run = std::thread([&] { second = run_timed(scene.run, {"S.CTL", "*.*"}, 60); });
                  // Until it sleeps on the lock, past saying that it waits.
                  child_sleeps_in("flock", detail::now_ms() + kHold_ms);
                }};
  TimedResult first = run_timed(scene.run, {"S.CTL", "*.*"}, 60, held);
  if (second_run.joinable()) second_run.join();
  ASSERT_TRUE(first.held);
  ASSERT_FALSE(first.timed_out);
  ASSERT_FALSE(second.timed_out);
  EXPECT_EQ(first.out, kRows);
  EXPECT_EQ(first.exit_status, 0);
  char real[4096];
  ASSERT_NE(::realpath(scene.run.c_str(), real), nullptr);
  EXPECT_EQ(second.err, "colvane: another run holds the lock on directory " + std::string(real) +
                            "; waiting for it\n");
  EXPECT_EQ(second.out, kRows);
  EXPECT_EQ(second.exit_status, 0);
  for (const char* name : {"A.BAS", "B.BAS", "C.BAS"}) {
    EXPECT_EQ(scene.box.read(std::string("run/") + name), kTidy) << name;
  }
  EXPECT_EQ(scene.box.list("run"), (std::vector<std::string>{"A.BAS", "B.BAS", "C.BAS", "S.CTL"}));
}

}  // namespace
}  // namespace blackbox
