/*
 * Checks that the pipeline and a plain line loop leave the same result for the same text. One
 * helper serves both: it writes the input into the test's own directory, lets the pipeline try
 * when the shape has more than one worker, runs the loop when nothing was started, and only then
 * closes the files and collects the outcome. The randomized test compares such outcomes over tiny
 * shapes, while the remaining tests check the choice of workers, sizes and files without running a
 * thread.
 */
#include "run/pipeline.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstring>
#include <random>
#include <string>

#include "console/screen.h"
#include "control/control_loader.h"
#include "run/error_file.h"

namespace colvane {
namespace {

// What one file leaves: its output and what the console shows (redirected).
struct Outcome {
  std::string output;
  std::string console;
  std::int64_t lines = 0;
  // Entries still on the indent stack at the end, so that a wrong final state shows even where the
  // output agrees.
  std::size_t depth = 0;
  bool operator==(const Outcome&) const = default;
};

class PipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the name it made in place of the X's.
    char pattern[] = "/tmp/colvane-pipeline-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Reindents `input` with `control` through the pipeline of `shape`, or
  // through the run driver's line loop when `shape` has one worker.
  Outcome reindent(const std::string& control, const std::string& input,
                   const PipelineShape& shape) {
    std::string in = dir_ + "/IN.BAS", out = dir_ + "/OUT.BAS";
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before it is opened as input.
    std::ofstream(in, std::ios::binary) << input;
    RunState run;
    EXPECT_TRUE(parse_control_text(control, run.settings).ok());
    EXPECT_EQ(open_input(in, run.input), Error::none);
    EXPECT_EQ(create_output(out, run.output), Error::none);
    screen_begin_file(run.console.screen, "IN.BAS");
    IndentState state;
    state.padded_lines = true;
    bool started = false;
    if (shape.workers > 1) {
      EXPECT_TRUE(reindent_in_pipeline(run, run.settings, state, shape, started).ok());
      // Beyond the workers come two threads, for the reader and the sequencer, as the calling
      // thread writes: 5 workers need 7, and with 6 allowed nothing starts.
      EXPECT_EQ(started, shape.threads_allowed >= shape.workers + 2);
    }
    // Without its threads the pipeline leaves the file whole to the loop.
    if (!started) line_loop(run, state);
    close_input(run.input);
    EXPECT_EQ(close_output(run.output), Error::none);
    // An input without a line leaves the number at 0 and skips this step.
    if (state.line_number > 0) screen_line_done(run.console.screen, state.line_number);
    screen_end_file(run.console.screen);
    std::ifstream written(out, std::ios::binary);
    return Outcome{std::string(std::istreambuf_iterator<char>(written), {}),
                   run.console.screen.out, state.line_number, run.stack.entries.size()};
  }

  // The driver's loop, line by line.
  static void line_loop(RunState& run, IndentState& state) {
    std::string_view line;
    bool got = false;
    while (read_line(run.input, line, got) == Error::none && got) {
      IndentedLine out = indent_line(state, run.settings, run.stack, run.diagnostics, line);
      if (!run.diagnostics.pending.empty()) {
        EXPECT_TRUE(deliver_diagnostics(run).ok());
        screen_line_done(run.console.screen, state.line_number);
      }
      EXPECT_EQ(write_padded_line(run.output, out.blanks, out.text), Error::none);
    }
  }

  std::string dir_;
};

std::string random_input(std::mt19937& random, std::size_t pieces) {
  static const char* const kPieces[] = {
      "IF a", "END IF", "WHILE x", "WEND", "ELSE", "REM it's", "rem \"q", "x = \"s\" ' c",
      "      ", " ", "\r\n", "\r\n", "\r\n", "\r\n", "\r", "\n", "\n\r", "abc def", "\0",
  };
  std::string input;
  for (std::size_t i = 0; i < pieces; ++i) {
    const char* piece = kPieces[random() % std::size(kPieces)];
    // strlen would give 0 for the piece that is a single NUL byte, so its length is set to 1 by
    // hand.
    input.append(piece, piece[0] == 0 ? 1 : std::strlen(piece));
  }
  return input;
}

// The pipeline against the line loop, threads and all, with blocks of a few
// bytes and few of them in flight so that every stage waits for the others,
// and with too few threads to be had for some.
TEST_F(PipelineTest, GivesTheOutputAndConsoleOfTheLineLoop) {
  const std::string controls[] = {
      "<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,<INOUTDENT>,ELSE,<COMMENT>,REM,<TABS>,2",
      "<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,<COMMENT>,REM,<COMMENTOUT>,<UPPER>,<INLINECOMM>,'",
  };
  // The fixed seed gives the same inputs and shapes on each run, so a failure can be repeated.
  std::mt19937 random(5);
  PipelineShape sequential;
  sequential.workers = 1;
  for (const std::string& control : controls) {
    for (int round = 0; round < 12; ++round) {
      std::string input = random_input(random, 200 + random() % 3000);
      // The last round holds the text twice with a 0x1a byte between; the right side is built
      // whole before the append changes the string.
      if (round == 11) input += '\x1a' + input;
      Outcome expected = reindent(control, input, sequential);
      PipelineShape shape;
      // From 2 to 5 workers: round 6 gives 1 + 2 + 1 = 4.
      shape.workers = static_cast<std::size_t>(1 + round % 4 + 1);
      shape.block_bytes = 1 + random() % 64;
      shape.blocks = 2 + random() % 4;
      shape.segment_bytes = 1 + random() % 128;
      shape.output_bytes = 1 + random() % 512;
      shape.long_line_bytes = random() % 2 == 0 ? 64 * 1024 : random() % 64;
      // These rounds have 5 workers, so the limit falls between 0 and 7, and only 7 lets the
      // pipeline start; the outcome must be the same either way.
      if (round % 4 == 3) shape.threads_allowed = random() % (shape.workers + 3);
      ASSERT_EQ(reindent(control, input, shape), expected)
          << control << " block " << shape.block_bytes << " input "
          << ::testing::PrintToString(input);
    }
  }
}

TEST_F(PipelineTest, WorkersFollowTheProcessorsOfTheAffinity) {
  struct Case {
    std::size_t cores;
    std::size_t workers;
  };
  // Cores less three, held between 2 and 8: 4 gives 1, raised to 2; 6 gives 3; 15 gives 12,
  // lowered to 8.
  for (const Case& c : std::vector<Case>{{1, 2}, {4, 2}, {5, 2}, {6, 3}, {9, 6}, {11, 8}, {15, 8},
                                         {64, 8}}) {
    EXPECT_EQ(default_workers(c.cores), c.workers) << c.cores;
  }
}

// Whatever the number of workers, the bytes in flight stay about the same.
TEST_F(PipelineTest, BytesInFlightDoNotGrowWithTheWorkers) {
  for (std::size_t workers : {std::size_t{2}, std::size_t{4}, std::size_t{8}, std::size_t{16},
                              std::size_t{256}}) {
    PipelineShape shape = pipeline_shape(workers);
    EXPECT_EQ(shape.workers, workers);
    EXPECT_GT(shape.blocks, std::min<std::size_t>(workers, 8)) << workers;
    // At most 1 MiB in all: 8 workers need at least 9 blocks, which leaves each no more than
    // 116508 bytes.
    EXPECT_LE(shape.blocks * shape.block_bytes, std::size_t{1} << 20) << workers;
    EXPECT_LE(shape.segment_bytes, shape.block_bytes);
  }
}

TEST_F(PipelineTest, TakesOnlyFilesOfSomeBlocks) {
  RunState run;
  PipelineShape shape = pipeline_shape(4);
  // No file is opened, since the size alone is varied here.
  run.input.size = kPipelineFloor;
  EXPECT_TRUE(pipeline_applies(run, run.settings, shape));
  run.input.size = kPipelineFloor - 1;
  EXPECT_FALSE(pipeline_applies(run, run.settings, shape));
  // With blocks as large as the floor, 1048575 bytes pass the floor but fall one short of two
  // blocks, so the block rule alone refuses.
  shape.block_bytes = kPipelineFloor;
  run.input.size = 2 * shape.block_bytes - 1;
  EXPECT_FALSE(pipeline_applies(run, run.settings, shape));
  run.input.size = 100 * shape.block_bytes;
  // The size is ample here, so the refusal comes from the single worker.
  EXPECT_FALSE(pipeline_applies(run, run.settings, pipeline_shape(1)));
}

}  // namespace
}  // namespace colvane
