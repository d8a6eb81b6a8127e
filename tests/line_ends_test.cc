// Files that are not plain CR LF text: LF-only files (inputs and control
// files), bytes after a Ctrl-Z, a UTF-8 byte-order mark. Each shape is run in
// copy mode and in place, and in place a second time, which must change
// nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace blackbox {
namespace {

using namespace std::string_literals;

const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kBom = "\xEF\xBB\xBF";

// Lines of "abc" with LF ends, `size` bytes in all.
std::string lf_text(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "abc\n";
  text.resize(size);
  return text;
}

struct Shape {
  const char* what;
  std::string input;
  std::string output;
};

const std::vector<Shape> kShapes = {
    {"LF file", "  IF A\n x\n\n  END IF\n", "IF A\n   x\n   \nEND IF\n"},
    {"LF file, last line without an end", "IF A\n x\nEND IF", "IF A\n   x\nEND IF"},
    {"LF file, one line", "  x\n", "x\n"},
    {"LF file, CR past the first 64 KiB",
     "IF A\n" + lf_text(70000) + " x\r\nEND IF\n",
     "IF A\n   " + [] {
       std::string lines = lf_text(70000);
       std::string out;
       for (char c : lines) out += c == '\n' ? "\n   "s : std::string(1, c);
       return out;
     }() + "x\r\nEND IF\n"},
    {"CR file with LF inside lines", "IF A\r\n x\nEND IF\r\n", "IF A\r\n   x\nEND IF\r\n"},
    {"CR file, last line without an end", "IF A\r\n x", "IF A\r\n   x\r\n"},
    {"CR in the first 64 KiB", lf_text(65535) + "\r", lf_text(65535) + "\r\n"},
    {"text after a Ctrl-Z", "IF A\r\n x\r\n\x1a  END IF\r\n\x1a", "IF A\r\n   x\r\n\x1a  END IF\r\n\x1a"},
    {"Ctrl-Z alone at the end", "IF A\r\n x\r\nEND IF\r\n\x1a\x1a\x1a", "IF A\r\n   x\r\nEND IF\r\n"},
    {"NUL after a Ctrl-Z", " x\x1a\0"s, "x\r\n\x1a\0"s},
    {"LF file with text after a Ctrl-Z", "IF A\n x\x1a\r\n y", "IF A\n   x\x1a\r\n y"},
    {"byte-order mark", kBom + "  IF A\r\n x\r\nEND IF\r\n", kBom + "IF A\r\n   x\r\nEND IF\r\n"},
    {"byte-order mark, LF file", kBom + "IF A\n x\nEND IF", kBom + "IF A\n   x\nEND IF"},
    {"byte-order mark alone", kBom, kBom + "\r\n"},
};

TEST(LineEnds, EachShapeInCopyModeAndInPlaceTwice) {
  Sandbox box;
  box.write("S.CTL", kControl);
  for (const Shape& shape : kShapes) {
    box.write("IN.BAS", shape.input);
    Result copy = box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
    EXPECT_EQ(copy.exit_status, 0) << shape.what;
    EXPECT_TRUE(box.read("OUT.BAS") == shape.output)
        << shape.what << ": " << testing::PrintToString(box.read("OUT.BAS").substr(0, 200));
    EXPECT_TRUE(box.read("IN.BAS") == shape.input) << shape.what;
    box.write("OUT.BAS", "");
    for (int pass = 1; pass <= 2; ++pass) {
      Result in_place = box.run({"S.CTL", "IN.BAS"});
      EXPECT_EQ(in_place.exit_status, 0) << shape.what;
      EXPECT_TRUE(box.read("IN.BAS") == shape.output) << shape.what << " pass " << pass;
    }
  }
  EXPECT_EQ(box.list(), (std::vector<std::string>{"IN.BAS", "OUT.BAS", "S.CTL"}));
}

// Each in-place run over an LF file used to add a CR LF at its end; now a
// file already in shape is not even replaced.
TEST(LineEnds, InPlaceRunsLeaveAnLfFileAsItIs) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("T.BAS", "a\nb\n");
  struct stat before {};
  ASSERT_EQ(::stat(box.path("T.BAS").c_str(), &before), 0);
  for (int pass = 1; pass <= 3; ++pass) {
    Result result = box.run({"S.CTL", "T.BAS"});
    EXPECT_EQ(result.out, "Processing T.BAS         Line  2\n") << pass;
    EXPECT_EQ(box.read("T.BAS"), "a\nb\n") << pass;
  }
  struct stat after {};
  ASSERT_EQ(::stat(box.path("T.BAS").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// An LF-only control file (a checkout that turned CR LF into LF) used to
// lose every keyword; so did a first keyword behind a byte-order mark.
TEST(LineEnds, ControlFilesOfEveryShapeGiveTheSameSettings) {
  const std::string input = crlf({"IF A", "IF B", "x", "END IF", "END IF"});
  const std::string expected = crlf({"IF A", "   IF B", "      x", "   END IF", "END IF"});
  const std::vector<std::string> controls = {
      kControl,
      "<INDENT>\nIF\n<OUTDENT>\nEND IF\n",
      "<INDENT>\nIF\n<OUTDENT>\nEND IF",
      kBom + kControl,
      kBom + "<INDENT>\nIF\n<OUTDENT>\nEND IF\n",
      "<INDENT>\nIF\n<OUTDENT>\nEND IF\n\x1a\r\n<TABS>\r\n9\r\n",
  };
  Sandbox box;
  box.write("IN.BAS", input);
  for (const std::string& control : controls) {
    box.write("S.CTL", control);
    Result result = box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
    EXPECT_EQ(result.out, "Processing IN.BAS  Line  5\n") << testing::PrintToString(control);
    EXPECT_EQ(box.read("OUT.BAS"), expected) << testing::PrintToString(control);
  }
}

// The bytes after a Ctrl-Z are copied through in blocks, never held whole:
// a tail far larger than the memory the run may have goes through. On one
// processor, where the line loop reads every file: threads take more
// address space than the limit leaves.
TEST(LineEnds, ATailLargerThanTheMemoryAllowed) {
#ifdef COLVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  Sandbox box;
  box.write("S.CTL", kControl);
  const std::string tail = "\x1a" + std::string(96u << 20, 'q') + "\x1a\x1a";
  box.write("IN.BAS", "IF A\r\n x\r\nEND IF\r\n" + tail);
  cpu_set_t all, one;
  ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT(&one) == 0; ++cpu) {
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &one);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  Result result = run_in(box, {"S.CTL", "*.BAS"}, with_limit(RLIMIT_AS, 64u << 20));
  ASSERT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_TRUE(box.read("IN.BAS") == "IF A\r\n   x\r\nEND IF\r\n" + tail);
}

}  // namespace
}  // namespace blackbox
