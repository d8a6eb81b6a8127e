#include "engine/line_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/line_buffer.h"
#include "control/control_loader.h"

namespace colvane {
namespace {

// What a file gives: the bytes written, the diagnostics with their lines,
// and the state the file leaves.
struct Outcome {
  std::string bytes;
  std::vector<std::string> diagnostics;
  std::int64_t lines = 0;
  std::int64_t width = 0;
  std::size_t depth = 0;
  bool operator==(const Outcome&) const = default;
};

void note(Outcome& outcome, std::int64_t line, const Diagnostic& diagnostic) {
  outcome.diagnostics.push_back(std::to_string(line) + (diagnostic.line_end_first ? "+" : " ") +
                                diagnostic.text);
}

// The reference: LineBuffer over reads of `chunk` bytes, indent_line per line.
Outcome sequential(const ControlSettings& settings, const std::string& input, std::size_t chunk) {
  Outcome outcome;
  LineBuffer buffer;
  IndentState state;
  state.padded_lines = true;
  StructureStack stack;
  Diagnostics diagnostics;
  std::size_t fed = 0;
  std::string_view line;
  for (;;) {
    if (!next_line(buffer, line)) {
      if (buffer.at_end) break;
      std::size_t room = 0;
      char* space = read_space(buffer, room);
      std::size_t count = std::min({room, chunk, input.size() - fed});
      if (count == 0) {
        mark_end(buffer);
      } else {
        std::memcpy(space, input.data() + fed, count);
        fed += count;
        commit(buffer, count);
      }
      continue;
    }
    IndentedLine out = indent_line(state, settings, stack, diagnostics, line);
    for (const Diagnostic& d : diagnostics.pending) note(outcome, state.line_number, d);
    diagnostics.pending.clear();
    outcome.bytes.append(out.blanks, ' ');
    outcome.bytes.append(out.text);
    outcome.bytes += "\r\n";
  }
  outcome.lines = state.line_number;
  outcome.width = state.indent_width;
  outcome.depth = stack.entries.size();
  return outcome;
}

// The block path over blocks of `block_size` bytes, each prepared on its own
// and then sequenced in order, as the pipeline runs them.
Outcome in_blocks(const ControlSettings& settings, const std::string& input,
                  std::size_t block_size, bool simd, std::size_t segment_bytes = 256,
                  std::size_t long_line_bytes = 64 * 1024) {
  Outcome outcome;
  IndentState state;
  state.padded_lines = true;
  StructureStack stack;
  LineCarry carry;
  carry.long_line_bytes = long_line_bytes;
  for (std::size_t at = 0;; at += block_size) {
    Block block;
    block.size = std::min(block_size, input.size() - std::min(at, input.size()));
    block.end_of_file = block.size == 0;
    block.bytes.assign(block.size + kBlockPadding, '\x7f');
    std::memcpy(block.bytes.data(), input.data() + std::min(at, input.size()), block.size);
    prepare_block(settings, block, simd);
    sequence_block(settings, state, stack, carry, block, segment_bytes);
    for (std::size_t i = 0; i < block.diagnostics.marks.size(); ++i) {
      note(outcome, block.diagnostics.marks[i].line_number, diagnostic_at(block.diagnostics, i));
    }
    for (const Segment& segment : block.segments) {
      if (segment.head) {
        outcome.bytes.append(segment.bytes.data(), segment.size);
        continue;
      }
      std::vector<char> out(segment.size + kSegmentSlack, '\x7f');
      build_segment(settings, block, segment, out.data());
      outcome.bytes.append(out.data(), segment.size);
    }
    if (block_ends_stream(block)) break;
  }
  outcome.lines = state.line_number;
  outcome.width = state.indent_width;
  outcome.depth = stack.entries.size();
  return outcome;
}

ControlSettings settings_from(const std::string& text) {
  ControlSettings settings;
  EXPECT_TRUE(parse_control_text(text, settings).ok());
  return settings;
}

const char* const kControls[] = {
    "<INDENT>\r\nIF,WHILE,SUB\r\n<OUTDENT>\r\nEND IF,WEND,END SUB\r\n<INOUTDENT>\r\nELSE\r\n"
    "<COMMENT>\r\nREM,'\r\n",
    "<INDENT>\r\nIF,WHILE\r\n<OUTDENT>\r\nEND IF,WEND\r\n<INOUTDENT>\r\nELSE\r\n<OFFDENT>\r\n.OFF\r\n"
    "<ONDENT>\r\n.ON\r\n<COMMENT>\r\nREM\r\n<COMMENTOUT>\r\n<UPPER>\r\n<INLINECOMM>\r\n'\r\n<TABS>\r\n2\r\n",
    "<INDENT>\r\nIF\r\n<OUTDENT>\r\nEND IF,NEXT\r\n<COMMENT>\r\nREM\r\n<LOWER>\r\n<TABS>\r\n0\r\n",
    "<INDENT>\r\nIF,WHILE\r\n<OUTDENT>\r\nEND IF,WEND\r\n<COMMENT>\r\n'\r\n<UPPER>\r\n"
    "<INLINECOMM>\r\nREMREM\r\n",
};

// Inputs made of the pieces that the reading rules and the engine treat
// apart, in random order: keywords, blanks, quotes, the line-end bytes alone
// and together, NULs and a rare Ctrl-Z.
std::string random_input(std::mt19937& random, std::size_t pieces) {
  static const char* const kPieces[] = {
      "IF a", "if b", "END IF", "end if", "WHILE", "WEND", "ELSE", "SUB x", "END SUB", ".OFF",
      ".ON", "REM ", "rem \"q", "'c", "x = \"s\"", "don't", "NEXT", "   ", " ", "\t", "\r\n",
      "REMREMREM", "remrem", "REMRE", "        ",
      "\r\n", "\r\n", "\r", "\n", "\n\r", "\r\n\r", "\0", "abc", "Print 'x' ' note", "\xe9",
  };
  std::string input;
  for (std::size_t i = 0; i < pieces; ++i) {
    if (random() % 400 == 0) {
      input += '\x1a';
      continue;
    }
    const char* piece = kPieces[random() % std::size(kPieces)];
    input.append(piece, piece[0] == 0 ? 1 : std::strlen(piece));
  }
  return input;
}

TEST(LineBlocks, CarriageReturnSearchAgreesWithTheScalarOne) {
  std::mt19937 random(7);
  std::string bytes(64, 'x');
  for (int round = 0; round < 2000; ++round) {
    for (char& c : bytes) c = static_cast<char>("\r\n\rab\x8d\0"[random() % 7]);
    EXPECT_EQ(carriage_returns_simd(bytes.data()), carriage_returns_scalar(bytes.data()));
  }
}

// The block path against the sequential engine, on every control file and
// block sizes from one byte to more than the input, vector and scalar.
TEST(LineBlocks, GiveTheBytesDiagnosticsAndStateOfTheSequentialEngine) {
  std::mt19937 random(11);
  for (const char* control : kControls) {
    ControlSettings settings = settings_from(control);
    ASSERT_TRUE(blocks_fit(settings));
    for (int round = 0; round < 150; ++round) {
      std::string input = random_input(random, 1 + random() % 300);
      // The pipeline takes only files whose start reads as CR text without
      // a byte-order mark; the others go through the line loop.
      if (!plain_cr_start(input, true)) continue;
      Outcome expected = sequential(settings, input, 1 + random() % 97);
      for (std::size_t block_size : {std::size_t{1}, std::size_t{2}, std::size_t{3},
                                     std::size_t{7}, std::size_t{64}, std::size_t{1} + random() % 500,
                                     input.size() + 1}) {
        bool simd = random() % 2 == 0;
        std::size_t long_line = random() % 3 == 0 ? 64 * 1024 : random() % 40;
        ASSERT_EQ(in_blocks(settings, input, block_size, simd, 1 + random() % 300, long_line),
                  expected)
            << "control " << control << " block " << block_size << " input "
            << ::testing::PrintToString(input);
      }
    }
  }
}

// Cases the random pieces rarely meet, each at every block size.
TEST(LineBlocks, ReadingRulesAtBlockEdges) {
  ControlSettings settings = settings_from(kControls[1]);
  const std::string inputs[] = {
      "",
      "\r",
      "\r\n",
      "a\n\rb\r\nc",
      "a\r\n\r\n\r\n\rb",
      "a\r\0\nb\r",
      std::string("x\n\0\r y\r\n", 8),
      "IF a\r\n  x\x1a  END IF\r\n",
      "\n\n\n\r\r\r",
      "   if \"a\r\n'q\r\nrem 'x\r\n  rem 'y\r\nend if",
      std::string(kMaxBlockLines + 5, '\r') + "IF x\r\ny\r\n",
  };
  for (const std::string& input : inputs) {
    Outcome expected = sequential(settings, input, 1 << 20);
    for (std::size_t block_size = 1; block_size <= std::min<std::size_t>(input.size() + 1, 40);
         ++block_size) {
      ASSERT_EQ(in_blocks(settings, input, block_size, true), expected)
          << "block " << block_size << " input " << ::testing::PrintToString(input);
      ASSERT_EQ(in_blocks(settings, input, block_size, true, 256, block_size % 5), expected)
          << "streamed, block " << block_size << " input " << ::testing::PrintToString(input);
    }
    ASSERT_EQ(in_blocks(settings, input, 1 << 20, true), expected);
  }
}

TEST(LineBlocks, LeaveToTheSequentialEngineWhatTheyDoNotCarry) {
  ControlSettings settings = settings_from("<INLINECOMM>\r\nREM\r\n");
  EXPECT_TRUE(blocks_fit(settings));
  // A marker that begins with a blank can be found across the indentation.
  settings.inline_marker = " REM";
  EXPECT_FALSE(blocks_fit(settings));
}

}  // namespace
}  // namespace colvane
