// Output that does not fit: a full device, a full file system under an
// in-place run, a file-size limit. The run must stop with "Disk full" and
// exit status 1, and no input may lose its text.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "FOR", "<OUTDENT>", "NEXT", "<TABS>", "2"});
const std::string kSmall = crlf({"FOR I = 1 TO 2", "X = 1", "NEXT"});
const std::string kSmallDone = crlf({"FOR I = 1 TO 2", "  X = 1", "NEXT"});
const std::string kUntouched = crlf({"FOR J = 1 TO 2", "Y = 2", "NEXT"});

// About `bytes` of text that grows by a quarter when reindented.
std::string growing_text(std::size_t bytes) {
  std::vector<std::string> lines{"FOR K = 1 TO 3"};
  for (std::size_t size = 0; size < bytes; size += 7) lines.push_back("Z = 3");
  lines.push_back("NEXT");
  return crlf(lines);
}

// Three inputs processed in the order A, B, C, of which B cannot be written
// out; `run` makes the in-place run in `box`'s directory (or a folder of it).
void expect_stopped_at_b(const Sandbox& box, const std::string& folder, const Result& result,
                         const std::string& b_text) {
  std::string at = folder.empty() ? "" : folder + "/";
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Disk full")) << result.out;
  EXPECT_EQ(result.out.rfind("Processing A.BAS ", 0), 0u) << result.out;
  EXPECT_EQ(box.read(at + "A.BAS"), kSmallDone);
  EXPECT_EQ(box.read(at + "B.BAS"), b_text);
  EXPECT_EQ(box.read(at + "C.BAS"), kUntouched);
  // What was written of B's text stays in the temporary file, for the next
  // run to report.
  EXPECT_TRUE(box.exists(at + "A!TEMP!!.TMP"));
  EXPECT_EQ(box.list(folder.empty() ? "." : folder),
            (std::vector<std::string>{"A!TEMP!!.TMP", "A.BAS", "B.BAS", "C.BAS", "S.CTL"}));
}

void write_three_inputs(const Sandbox& box, const std::string& at, const std::string& b_text) {
  box.write(at + "S.CTL", kControl);
  box.write(at + "A.BAS", kSmall);
  box.write(at + "B.BAS", b_text);
  box.write(at + "C.BAS", kUntouched);
}

TEST(FaultDisk, CopyModeOutputOnAFullDevice) {
  struct stat info;
  if (stat("/dev/full", &info) != 0 || !S_ISCHR(info.st_mode)) GTEST_SKIP() << "no /dev/full";
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kSmall);
  Result result = run_in(box, {"S.CTL", "IN.BAS", "/dev/full"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Disk full")) << result.out;
  EXPECT_EQ(box.read("IN.BAS"), kSmall);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"IN.BAS", "S.CTL"}));
}

// A small file system of its own, mounted inside the sandbox for one test;
// only root may mount, so for anyone else the test is skipped.
class SmallFileSystem {
 public:
  SmallFileSystem(const Sandbox& box, const std::string& folder, const std::string& size)
      : path_(box.path(folder)) {
    box.mkdir(folder);
    std::string options = "size=" + size + ",mode=0755";
    mounted_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

TEST(FaultDisk, InPlaceOnAFullFileSystemKeepsEveryInput) {
  Sandbox box;
  SmallFileSystem disk(box, "disk", "96k");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (root only)";
  // B and its reindented text do not fit side by side; A's do.
  const std::string b_text = growing_text(40 * 1024);
  write_three_inputs(box, "disk/", b_text);

  Result result = run_in(box, {"S.CTL", "*.BAS"}, in_directory(disk.path()));
  expect_stopped_at_b(box, "disk", result, b_text);

  // The next run finds the temporary file left over, reports it and removes it.
  Result next = run_in(box, {"S.CTL", "*.XYZ"}, in_directory(disk.path()));
  EXPECT_EQ(next.exit_status, 0);
  EXPECT_EQ(next.out, " 0 file(s) Processed\n");
  EXPECT_FALSE(box.exists("disk/A!TEMP!!.TMP"));
  EXPECT_EQ(box.read("disk/B.BAS"), b_text);
}

TEST(FaultDisk, FileSizeLimitIsDiskFullNotASilentKill) {
  Sandbox box;
  const std::string b_text = growing_text(40 * 1024);
  write_three_inputs(box, "", b_text);
  // Past the limit a write fails with EFBIG (or, were the signal not
  // ignored, SIGXFSZ would kill the run without a word).
  Result result =
      run_in(box, {"S.CTL", "*.BAS"}, with_limit(RLIMIT_FSIZE, 32 * 1024));
  expect_stopped_at_b(box, "", result, b_text);
}

}  // namespace
}  // namespace blackbox
