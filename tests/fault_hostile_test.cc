// Inputs nobody would write on purpose: a line of 100 MB, a million open
// structures, closers with no opener by the hundred thousand, random bytes
// as input and as control file, files of nothing but Ctrl-Z and NUL, a
// control file of 100,000 keywords, and a line too long for the memory the
// run may use.
// Every run must finish (the tests have no clock: they finish or hang), and
// the output must be the input's lines, each with new leading blanks and a
// CR LF, or the run must stop with the failure stop and keep the input.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace blackbox {
namespace {

const std::string kForNext = crlf({"<INDENT>", "FOR", "<OUTDENT>", "NEXT"});

std::string repeated(const std::string& unit, std::size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

std::string without_ctrl_z(std::string bytes) {
  for (char& c : bytes) {
    if (c == '\x1a') c = 'z';
  }
  return bytes;
}

// R0.BIN, R1.BIN, ...
std::string numbered(std::size_t i) {
  std::string name = "R";
  name += std::to_string(i);
  name += ".BIN";
  return name;
}

std::size_t count_lines(const std::string& text) {
  std::size_t count = 0;
  for (char c : text) count += c == '\n';
  return count;
}

TEST(FaultHostile, LineOfOneHundredMegabytes) {
  Sandbox box;
  box.write("S.CTL", kForNext + crlf({"<UPPER>"}));
  const std::string body(100u << 20, 'q');
  box.write("IN.BAS", "for i = 1 to 2\r\n      " + body + "\r\nnext\r\n");
  Result result = run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Processing IN.BAS  Line  3\n");
  std::string out = box.read("OUT.BAS");
  const std::string expected = "FOR I = 1 TO 2\r\n   " + std::string(body.size(), 'Q') + "\r\nNEXT\r\n";
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);
}

TEST(FaultHostile, AMillionStructuresLeftOpen) {
  Sandbox box;
  // At the default step a million open structures would ask for a million
  // times three blanks on the last line; a step of 0 keeps the output the
  // size of the input while the structure stack still takes every opener.
  box.write("S.CTL", kForNext + crlf({"<TABS>", "0"}));
  const std::string input = repeated("FOR\r\n", 1'000'000);
  box.write("IN.BAS", input);
  Result result = run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            "Processing IN.BAS  Line  1000000\n"
            "Expecting NEXT... missing FOR structure in line  1000000\n");
  EXPECT_TRUE(box.read("OUT.BAS") == input);
}

TEST(FaultHostile, DeepStacksInLittleMemory) {
  // Three million open structures: the older ones wait in a spill file, and
  // closing them brings them back, the outermost's line and all. So too
  // for the statement engine, whose style variants each score the file
  // with a stack of their own.
  struct Case {
    std::size_t closers;
    std::string report;
  };
  const std::string statements =
      crlf({"<WORDS>", "<SEPARATOR>", ":", "<SIBLING>", "CASE", "<UNDER>", "SELECT CASE",
            "<VARIANT>", "<INOUTDENT>", "ELSE", "<VARIANT>", "<INOUTDENT>", "ELSE IF"});
  for (const Case& c : {Case{0, "Expecting NEXT... missing FOR structure in line  3000000\n"},
                        Case{2'999'999, "Expecting NEXT... missing FOR structure in line  1\n"}}) {
    for (const char* workers : {"1", "4", "statements"}) {
      const bool statement_engine = std::string_view(workers) == "statements";
      if (statement_engine) workers = "1";
      Sandbox box;
      box.write("S.CTL", kForNext + crlf({"<TABS>", "0"}) + (statement_engine ? statements : ""));
      // The child's peak counts the test's own pages from before the exec:
      // the input is made again afterwards rather than held through the run.
      auto input = [&] { return repeated("FOR\r\n", 3'000'000) + repeated("NEXT\r\n", c.closers); };
      box.write("IN.BAS", input());
      Result result = run_in(box, {"-j", workers, "S.CTL", "IN.BAS", "OUT.BAS"});
      EXPECT_EQ(result.exit_status, 0);
      EXPECT_EQ(result.out, "Processing IN.BAS  Line  " + std::to_string(3'000'000 + c.closers) +
                                "\n" + c.report);
      EXPECT_TRUE(box.read("OUT.BAS") == input());
      if (peaks_checked()) {
        EXPECT_LT(result.peak_kib, 24 * 1024) << "KiB at most, -j " << workers;
      }
    }
  }
}

TEST(FaultHostile, AHalfMillionCommentLinesWaitingInLittleMemory) {
  // Comment lines that take the next code line's width wait for it in a
  // spill file, all 32 MB of them, and come back in order.
  Sandbox box;
  box.write("S.CTL", kForNext + crlf({"<COMMENTNEXT>", "<COMMENT>", "REM", "<TABS>", "2"}));
  const std::string comment = "REM " + std::string(58, 'c') + "\r\n";
  auto input = [&] { return "FOR\r\n" + repeated(comment, 500'000) + "x\r\nNEXT\r\n"; };
  box.write("IN.BAS", input());
  Result result = run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Processing IN.BAS  Line  500003\n");
  EXPECT_TRUE(box.read("OUT.BAS") ==
              "FOR\r\n" + repeated("  " + comment, 500'000) + "  x\r\nNEXT\r\n");
  if (peaks_checked()) {
    EXPECT_LT(result.peak_kib, 14 * 1024) << "KiB at most";
  }
}

TEST(FaultHostile, AHundredThousandFilesInPlaceInLittleMemory) {
  Sandbox box;
  box.write("S.CTL", kForNext);
  const std::string input = crlf({"FOR", "x", "NEXT"});
  const std::size_t files = 100'000;
  char name[16];
  for (std::size_t i = 0; i < files; ++i) {
    std::snprintf(name, sizeof name, "F%06zu.BAS", i);
    box.write(name, input);
  }
  Result result = run_in(box, {"S.CTL", "*.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.substr(0, 33), "Processing F000000.BAS   Line  3\n");
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'),
            static_cast<std::ptrdiff_t>(files));
  EXPECT_EQ(box.read("F099999.BAS"), crlf({"FOR", "   x", "NEXT"}));
  if (peaks_checked()) {
    EXPECT_LT(result.peak_kib, 14 * 1024) << "KiB at most";
  }
}

// -r, --check and --diff hold their list of files compactly, the older
// entries in a spill file: not a string or two for each file, which would
// take 12 MiB more here; and they still go through it in order.
TEST(FaultHostile, ThirtyThousandFilesCheckedBelowInLittleMemory) {
  Sandbox box;
  box.write("S.CTL", kForNext);
  const std::string input = crlf({"FOR", "x", "NEXT"});
  std::string expected;
  char name[32];
  for (int sub = 0; sub < 3; ++sub) {
    std::snprintf(name, sizeof name, "SUB%d", sub);
    box.mkdir(name);
    for (int i = 0; i < 10'000; ++i) {
      std::snprintf(name, sizeof name, "SUB%d/F%05d.BAS", sub, i);
      box.write(name, input);
      expected += std::string("Processing ") + name + "  Line  3\n" + name + " would change\n";
    }
  }
  Result result = run_in(box, {"--check", "-r", "S.CTL", "*.BAS"});
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 200);
  if (peaks_checked()) {
    EXPECT_LT(result.peak_kib, 8 * 1024) << "KiB at most";
  }
}

TEST(FaultHostile, ClosersWithoutAnOpenerByTheHundredThousand) {
  Sandbox box;
  box.write("S.CTL", kForNext + crlf({"<ERRFILE>"}));
  const std::size_t count = 200'000;
  box.write("IN.BAS", repeated("  NEXT\r\n", count));
  Result result = run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(count_lines(result.out), 1 + count);
  EXPECT_EQ(result.out.rfind("Processing IN.BAS  Line  200000\nNEXT without FOR in line  1\n", 0),
            0u);
  std::string errors = box.read("IN.ERR");
  EXPECT_EQ(count_lines(errors), count);
  EXPECT_TRUE(errors.ends_with("NEXT without FOR in line  200000\r\n"));
  EXPECT_TRUE(box.read("OUT.BAS") == repeated("NEXT\r\n", count));
}

// Random keywords in every list, random lines: whatever matches, each line
// comes out as itself with new leading blanks.
TEST(FaultHostile, RandomBytesAsControlFileAndInput) {
  Sandbox box;
  std::string control;
  unsigned seed = 1;
  for (const char* section : {"<INDENT>", "<OUTDENT>", "<INOUTDENT>", "<OFFDENT>", "<ONDENT>",
                              "<COMMENT>"}) {
    control += std::string(section) + "\r\n" + without_ctrl_z(random_bytes(4000, seed++)) + "\r\n";
  }
  control += crlf({"<COMMENTOUT>", "<TABS>", "1"});
  box.write("S.CTL", control);
  const std::string input = without_ctrl_z(random_bytes(4u << 20, seed++));
  box.write("IN.BAS", input);
  Result result = run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out.rfind("Processing IN.BAS  Line ", 0), 0u);
  EXPECT_TRUE(is_reindented(input, box.read("OUT.BAS")));
}

TEST(FaultHostile, RandomBytesInPlace) {
  Sandbox box;
  box.write("S.CTL", kForNext);
  // Raw random bytes end at their first Ctrl-Z, the rest kept as it is; the
  // others are read whole.
  const std::vector<std::string> inputs = {random_bytes(1u << 20, 11),
                                           without_ctrl_z(random_bytes(1u << 20, 12)),
                                           without_ctrl_z(random_bytes(3, 13))};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    box.write(numbered(i), inputs[i]);
  }
  Result result = run_in(box, {"S.CTL", "*.BIN"});
  EXPECT_EQ(result.exit_status, 0);
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_TRUE(is_reindented(inputs[i], box.read(numbered(i)))) << i;
  }
  EXPECT_EQ(box.list(), (std::vector<std::string>{"R0.BIN", "R1.BIN", "R2.BIN", "S.CTL"}));
}

TEST(FaultHostile, FilesOfCtrlZAndNulOnly) {
  Sandbox box;
  box.write("S.CTL", std::string(1000, '\0') + "\x1a" + kForNext);
  box.write("Z.BAS", std::string(100000, '\x1a'));
  box.write("N.BAS", std::string(100000, '\0'));
  box.write("M.BAS", repeated(std::string("\0\x1a", 2), 50000));
  // Ctrl-Z characters alone at the end go; NULs after a Ctrl-Z are kept.
  for (const char* input : {"Z.BAS", "N.BAS", "M.BAS"}) {
    Result result = run_in(box, {"S.CTL", input, "OUT.BAS"});
    EXPECT_EQ(result.exit_status, 0) << input;
    EXPECT_EQ(result.out, "Processing " + std::string(input) + " \n") << input;
    EXPECT_TRUE(box.read("OUT.BAS") == kept_tail(box.read(input))) << input;
  }
  EXPECT_EQ(kept_tail(box.read("M.BAS")).size(), 99999u);
  EXPECT_EQ(box.read("Z.BAS"), std::string(100000, '\x1a'));
}

TEST(FaultHostile, ControlFileOfOneHundredThousandKeywords) {
  Sandbox box;
  std::string control = "<INDENT>\r\n";
  char word[16];
  for (int i = 0; i < 100'000; ++i) {
    std::snprintf(word, sizeof word, "K%05d,", i);
    control += word;
  }
  control += "\r\n<OUTDENT>\r\n";
  for (int i = 0; i < 100'000; ++i) {
    std::snprintf(word, sizeof word, "E%05d,", i);
    control += word;
  }
  control += "\r\n<TABS>\r\n1\r\n";
  box.write("S.CTL", control);
  // Openers deep in the list, each closed by its own closer: no diagnostic.
  std::vector<std::string> input, expected;
  const int depth = 100;
  for (int level = 0; level < depth; ++level) {
    std::snprintf(word, sizeof word, "K%05d", 99'999 - level);
    input.push_back(word);
    expected.push_back(std::string(static_cast<std::size_t>(level), ' ') + word);
  }
  for (int level = depth - 1; level >= 0; --level) {
    std::snprintf(word, sizeof word, "E%05d", 99'999 - level);
    input.push_back(word);
    expected.push_back(std::string(static_cast<std::size_t>(level), ' ') + word);
  }
  box.write("IN.BAS", crlf(input));
  Result result = run_in(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "Processing IN.BAS  Line  " + std::to_string(2 * depth) + "\n");
  EXPECT_EQ(box.read("OUT.BAS"), crlf(expected));
}

TEST(FaultHostile, LineTooLongForTheMemoryAllowed) {
#ifdef COLVANE_SANITIZED
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
#endif
  Sandbox box;
  box.write("S.CTL", kForNext);
  const std::string input = "FOR I = 1 TO 2\r\n" + std::string(100u << 20, 'q') + "\r\nNEXT\r\n";
  box.write("IN.BAS", input);
  // The line loop (-j 1) holds a line whole; the pipeline streams a long
  // line and needs no more memory for it than for any other.
  Result result =
      run_in(box, {"-j", "1", "S.CTL", "*.BAS"}, with_limit(RLIMIT_AS, 64u << 20));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(ends_with_failure_stop(result.out, "Out of memory")) << result.out;
  EXPECT_TRUE(box.read("IN.BAS") == input);
}

TEST(FaultHostile, NoThreadToBeHad) {
  // Files of several blocks, which the pipeline would take: without a
  // thread the line loop does them, with the same output and console as -j 1.
  const std::string input =
      repeated("FOR\r\nx\r\nNEXT\r\n", 30'000) + "NEXT\r\n" + repeated("FOR\r\n", 3);
  RunOptions no_threads;
  no_threads.without_threads = true;
  for (bool in_place : {false, true}) {
    Sandbox box;
    box.write("S.CTL", kForNext);
    box.write("IN.BAS", input);
    box.write("IX.BAS", input);
    std::vector<std::string> one = {"-j", "1", "S.CTL", "IX.BAS"};
    std::vector<std::string> args = {"S.CTL", "IN.BAS"};
    if (!in_place) {
      one.push_back("IX.OUT");
      args.push_back("IN.OUT");
    }
    Result expected = run_in(box, one);
    Result result = run_in(box, args, no_threads);
    ASSERT_NE(result.exit_status, 126) << "no filter for thread starts here";
    EXPECT_EQ(result.exit_status, expected.exit_status);
    EXPECT_TRUE(result.out.size() < 4096) << "the test's own input";
    std::string shown = result.out, expected_shown = expected.out;
    const std::string name = "IN.BAS", one_name = "IX.BAS";
    expected_shown.replace(expected_shown.find(one_name), one_name.size(), name);
    EXPECT_EQ(shown, expected_shown) << "in place " << in_place;
    const std::string written = in_place ? "IN.BAS" : "IN.OUT";
    EXPECT_TRUE(box.read(written) == box.read(in_place ? "IX.BAS" : "IX.OUT")) << in_place;
  }
}

}  // namespace
}  // namespace blackbox
