// Files large enough for the parallel line pipeline, run once on one
// processor (the line loop alone) and once on all of them: the output files,
// the error file, standard output and the exit status are the same bytes.
#include <gtest/gtest.h>
#include <sched.h>

#include <random>
#include <string>
#include <vector>

#include "fault_support.h"
#include "harness.h"

namespace blackbox {
namespace {

// Runs the sandbox's colvane with the processors of this process narrowed
// to the first one, which its children inherit.
Result run_on_one_processor(const Sandbox& box, const std::vector<std::string>& args,
                            RunOptions options = {}) {
  cpu_set_t all, one;
  EXPECT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
  CPU_ZERO(&one);
  for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  EXPECT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  Result result = run_in(box, args, options);
  EXPECT_EQ(sched_setaffinity(0, sizeof(all), &all), 0);
  return result;
}

// About `bytes` of program text with structures, faults for the
// diagnostics, quotes, comment lines, stray line feeds and NULs.
std::string program(std::mt19937& random, std::size_t bytes) {
  static const char* const kLines[] = {
      "IF a THEN",
      "   END IF",
      "WHILE x > 0",
      "WEND",
      "ELSE",
      "rem a comment, it's",
      "' note",
      "x = \"it's\" ' quoted",
      "print 'unbalanced",
      "      y = y + 1",
      "",
      "   ",
      "End If",
      "a\nb",
      "nul\0here",
      ".OFF",
      ".ON",
      "data 1, 2, 3",
  };
  std::string text;
  while (text.size() < bytes) {
    const char* line = kLines[random() % std::size(kLines)];
    text += line;
    text += random() % 50 == 0 ? "\r" : "\r\n";
    if (random() % 5000 == 0) text += '\0';
  }
  return text;
}

const std::string kControl = crlf(
    {"<INDENT>", "IF",        "WHILE",        "<OUTDENT>", "END IF",    "WEND",      "<INOUTDENT>",
     "ELSE",     "<OFFDENT>", ".OFF",         "<ONDENT>",  ".ON",       "<COMMENT>", "REM",
     "'",        "<UPPER>",   "<INLINECOMM>", "'",         "<ERRFILE>", "<TABS>",    "2"});

void expect_same(const Sandbox& one, const Sandbox& all, const Result& a, const Result& b) {
  EXPECT_EQ(a.exit_status, b.exit_status);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.err, b.err);
  ASSERT_EQ(one.list(), all.list());
  for (const std::string& name : one.list()) {
    EXPECT_TRUE(one.read(name) == all.read(name)) << name << " differs";
  }
}

TEST(Pipeline, CopyModeGivesTheBytesOfTheLineLoop) {
  std::mt19937 random(3);
  for (std::size_t bytes : {std::size_t{1} << 20, std::size_t{3} << 20}) {
    std::string input = program(random, bytes);
    Sandbox one, all;
    for (const Sandbox* box : {&one, &all}) {
      box->write("STYLE.CTL", kControl);
      box->write("BIG.BAS", input);
    }
    Result a = run_on_one_processor(one, {"STYLE.CTL", "BIG.BAS", "OUT.BAS"});
    Result b = run_in(all, {"STYLE.CTL", "BIG.BAS", "OUT.BAS"});
    expect_same(one, all, a, b);
  }
}

// Files of the other shapes: LF line ends, a byte-order mark, bytes after a
// Ctrl-Z (kept, and the Ctrl-Z far into the file), Ctrl-Z alone at the end.
TEST(Pipeline, EveryShapeOfFileGivesTheBytesOfTheLineLoop) {
  std::mt19937 random(5);
  std::string lf_only = program(random, std::size_t{1} << 20);
  std::erase(lf_only, '\r');
  const std::vector<std::string> inputs = {
      lf_only,
      "\xEF\xBB\xBF" + program(random, std::size_t{1} << 20),
      program(random, std::size_t{3} << 19) + "\x1a" + program(random, std::size_t{1} << 19),
      program(random, std::size_t{1} << 20) + "\x1a\x1a\x1a",
  };
  for (const std::string& input : inputs) {
    Sandbox one, all;
    for (const Sandbox* box : {&one, &all}) {
      box->write("STYLE.CTL", kControl);
      box->write("BIG.BAS", input);
    }
    Result a = run_on_one_processor(one, {"style.ctl", "big.bas", "out.bas"});
    Result b = all.run({"style.ctl", "big.bas", "out.bas"});
    expect_same(one, all, a, b);
  }
}

TEST(Pipeline, MinusJOneIsTheLineLoop) {
  std::mt19937 random(8);
  std::string input = program(random, std::size_t{2} << 20);
  for (const char* workers : {"2", "5"}) {
    Sandbox one, many;
    for (const Sandbox* box : {&one, &many}) {
      box->write("STYLE.CTL", kControl);
      box->write("BIG.BAS", input);
    }
    Result a = run_in(one, {"-j", "1", "STYLE.CTL", "BIG.BAS", "OUT.BAS"});
    Result b = run_in(many, {"-j", workers, "STYLE.CTL", "BIG.BAS", "OUT.BAS"});
    expect_same(one, many, a, b);
  }
}

// The modes that options open give the line loop's bytes too: messages for
// tools with the line where each problem shows, --check and --diff.
TEST(Pipeline, ModesOfTheOptionsAreTheLineLoops) {
  std::mt19937 random(9);
  std::string input = program(random, std::size_t{2} << 20);
  const std::vector<std::vector<std::string>> modes = {
      {"--messages=gnu", "STYLE.CTL", "BIG.BAS", "OUT.BAS"},
      {"--check", "--messages=gnu", "STYLE.CTL", "BIG.BAS"},
      {"--diff", "-q", "STYLE.CTL", "BIG.BAS"},
  };
  for (const std::vector<std::string>& mode : modes) {
    Sandbox one, many;
    for (const Sandbox* box : {&one, &many}) {
      box->write("STYLE.CTL", kControl);
      box->write("BIG.BAS", input);
    }
    std::vector<std::string> line_loop = {"-j", "1"}, pipeline = {"-j", "4"};
    line_loop.insert(line_loop.end(), mode.begin(), mode.end());
    pipeline.insert(pipeline.end(), mode.begin(), mode.end());
    Result a = run_in(one, line_loop);
    Result b = run_in(many, pipeline);
    expect_same(one, many, a, b);
    EXPECT_EQ(a.out.find("BIG.BAS:0:"), std::string::npos) << mode[0];
  }
}

TEST(Pipeline, InPlaceRunCarriesTheStructureStackAcrossFiles) {
  std::mt19937 random(4);
  Sandbox one, all;
  for (int i = 0; i < 3; ++i) {
    std::string input = program(random, std::size_t{1} << 20);
    std::string name = "F0.BAS";
    name[1] = static_cast<char>('0' + i);
    for (const Sandbox* box : {&one, &all}) {
      box->write("STYLE.CTL", kControl);
      box->write(name, input);
    }
  }
  Result a = run_on_one_processor(one, {"STYLE.CTL", "*.BAS"});
  Result b = run_in(all, {"STYLE.CTL", "*.BAS"});
  expect_same(one, all, a, b);
}

// A write that fails half-way through the file: the run stops with the same
// failure, at the same place, and the output holds the same bytes.
TEST(Pipeline, AFailedWriteStopsTheRunAsTheLineLoopDoes) {
  std::mt19937 random(6);
  std::string input = program(random, std::size_t{3} << 20);
  Sandbox one, all;
  for (const Sandbox* box : {&one, &all}) {
    box->write("STYLE.CTL", kControl);
    box->write("BIG.BAS", input);
  }
  const RunOptions limit = with_limit(RLIMIT_FSIZE, 1500 * 1000);
  Result a = run_on_one_processor(one, {"STYLE.CTL", "BIG.BAS", "OUT.BAS"}, limit);
  Result b = run_in(all, {"STYLE.CTL", "BIG.BAS", "OUT.BAS"}, limit);
  EXPECT_EQ(a.exit_status, 1) << a.out.substr(0, 300);
  EXPECT_EQ(b.exit_status, 1) << b.out.substr(0, 300);
  EXPECT_TRUE(ends_with_failure_stop(a.out, "Disk full")) << a.out.substr(a.out.size() - 200);
  EXPECT_EQ(a.out.substr(a.out.rfind("\nDisk full")), b.out.substr(b.out.rfind("\nDisk full")));
  ASSERT_EQ(one.list(), all.list());
  EXPECT_TRUE(one.read("OUT.BAS") == all.read("OUT.BAS"));
  EXPECT_EQ(one.read("BIG.BAS"), input);
  EXPECT_EQ(all.read("BIG.BAS"), input);
}

}  // namespace
}  // namespace blackbox
