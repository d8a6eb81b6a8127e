#include "common/line_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "reference/reading_rules.h"

namespace colvane {

namespace reference {
void PrintTo(const Reading& reading, std::ostream* out) {
  *out << testing::PrintToString(reading.lines) << " copy " << testing::PrintToString(reading.copy);
}
}  // namespace reference

namespace {

using reference::Reading;
using reference::reference_reading;

// Feeds `input` to a LineBuffer in blocks of at most `block` bytes, then
// hands the rest of the stream, past the block that ended it, to the tail.
Reading split(const std::string& input, std::size_t block) {
  LineBuffer buffer;
  Reading reading;
  std::size_t fed = 0;
  std::string_view line;
  while (true) {
    while (next_line(buffer, line)) {
      if (reading.lines.empty() && buffer.bom) reading.copy += kUtf8Bom;
      reading.lines.emplace_back(line);
      const LineEnd& end = output_line_end(buffer);
      reading.copy += std::string(line) + std::string(end.bytes.data(), end.size);
    }
    if (buffer.at_end) break;
    if (fed == input.size()) {
      mark_end(buffer);
      continue;
    }
    std::size_t room = 0;
    char* space = read_space(buffer, room);
    std::size_t count = std::min({room, block, input.size() - fed});
    std::memcpy(space, input.data() + fed, count);
    fed += count;
    commit(buffer, count);
  }
  CtrlZTail tail;
  for (std::string_view piece = take_tail(buffer); !piece.empty();
       piece = std::string_view(input).substr(fed, block), fed += piece.size()) {
    TailPiece keep = tail_piece(tail, piece);
    reading.copy += std::string(keep.held, '\x1a') + std::string(piece.substr(keep.from));
  }
  return reading;
}

TEST(LineBuffer, ReadingRules) {
  using namespace std::string_literals;
  struct Case {
    std::string input;
    std::vector<std::string> lines;
    std::string copy;
  };
  const std::vector<Case> cases = {
      // CR files, as ever.
      {"", {}, ""},
      {"\r\n", {""}, "\r\n"},
      {"A\r\nB\r\n", {"A", "B"}, "A\r\nB\r\n"},
      {"A\r\nB", {"A", "B"}, "A\r\nB\r\n"},
      {"A\rB\r", {"A", "B"}, "A\r\nB\r\n"},
      {"A\nB\r\n", {"A\nB"}, "A\nB\r\n"},
      {"A\n\r\nB\r\n", {"A\n\r\nB"}, "A\n\r\nB\r\n"},
      {"\r\n\n\r", {"", "\n\r"}, "\r\n\n\r\r\n"},
      {"A\0B\r\n"s, {"AB"}, "AB\r\n"},
      {"A\r\r\nB", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
      {"\0\0"s, {}, ""},
      {"A", {"A"}, "A\r\n"},
      // LF files: a line feed and no carriage return at the start.
      {"a\nb\n", {"a", "b"}, "a\nb\n"},
      {"a\nb", {"a", "b"}, "a\nb"},
      {"\n\n", {"", ""}, "\n\n"},
      {"a\0\nb\n"s, {"a", "b"}, "a\nb\n"},
      {"a\nb\r\n", {"a\nb"}, "a\nb\r\n"},
      // Ctrl-Z: more than Ctrl-Z after it is kept, from the Ctrl-Z on.
      {"A\r\n\x1a"
       "B\r\n",
       {"A"},
       "A\r\n\x1a"
       "B\r\n"},
      {"A\r\n\x1a\x1a\x1a", {"A"}, "A\r\n"},
      {"A\x1a", {"A"}, "A\r\n"},
      {"\x1a", {}, ""},
      {"\x1a\x1a\0"s, {}, "\x1a\x1a\0"s},
      {"A\x1a\r\n", {"A"}, "A\r\n\x1a\r\n"},
      {"a\nb\x1a\nc", {"a", "b"}, "a\nb\x1a\nc"},
      {"a\x1a\nc", {"a"}, "a\r\n\x1a\nc"},  // the text before the Ctrl-Z decides
      // A byte-order mark: off the first line, back in front of it.
      {"\xEF\xBB\xBF", {""}, "\xEF\xBB\xBF\r\n"},
      {"\xEF\xBB\xBF"
       "A\r\nB\r\n",
       {"A", "B"},
       "\xEF\xBB\xBF"
       "A\r\nB\r\n"},
      {"\xEF\xBB\xBF"
       "a\nb",
       {"a", "b"},
       "\xEF\xBB\xBF"
       "a\nb"},
      {"\xEF\xBB\xBF\r\n", {""}, "\xEF\xBB\xBF\r\n"},
      {"\xEF\xBB\xBF\x1a"
       "x",
       {""},
       "\xEF\xBB\xBF\r\n\x1a"
       "x"},
      {"\xEF\0\xBB\xBF"
       "A"s,
       {"A"},
       "\xEF\xBB\xBF"
       "A\r\n"},
      {"\xEF\xBB"
       "A",
       {"\xEF\xBB"
        "A"},
       "\xEF\xBB"
       "A\r\n"},
      {"x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}, "x\xEF\xBB\xBF\r\n"},
  };
  for (const Case& c : cases) {
    const Reading expected{c.lines, c.copy};
    EXPECT_EQ(reference_reading(c.input), expected) << testing::PrintToString(c.input);
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{1 << 20}}) {
      EXPECT_EQ(split(c.input, block), expected)
          << "input: " << testing::PrintToString(c.input) << " block " << block;
    }
  }
}

// The start that decides is the first 64 KiB of the text, NULs not counted.
TEST(LineBuffer, TheFirstSixtyFourKibibytesDecide) {
  const std::string lf_lines = [] {
    std::string text;
    while (text.size() < kDecideSpan) text += "abc\n";
    return text.substr(0, kDecideSpan - 1);  // ends in "abc"
  }();
  struct Case {
    std::string input;
    bool lf;
  };
  const std::vector<Case> cases = {
      {lf_lines + "\r", false},                         // a CR at the last byte of the start
      {lf_lines + "x\r", true},                         // ... one byte past it
      {lf_lines + std::string(9, '\0') + "x\r", true},  // NULs are not counted
      {std::string(kDecideSpan, 'x') + "\nx", false},   // a first LF past the start
  };
  for (const Case& c : cases) {
    Reading got = split(c.input, 4096);
    EXPECT_EQ(got, reference_reading(c.input)) << c.input.size();
    ASSERT_FALSE(got.lines.empty());
    EXPECT_EQ(got.copy.ends_with("\r\n"), !c.lf) << c.input.size();
  }
  // A CR past the start of an LF file is kept as a character of its line.
  Reading late = split(lf_lines + "x\rY\nZ", 1000);
  EXPECT_EQ(late.lines.back(), "Z");
  EXPECT_EQ(late.lines[late.lines.size() - 2], "abcx\rY");
  EXPECT_EQ(late.copy, lf_lines + "x\rY\nZ");
}

TEST(LineBuffer, PlainCrStartTellsTheFilesReadAsOfOld) {
  using namespace std::string_literals;
  const std::string blanks(kDecideSpan, ' ');
  struct Case {
    std::string raw;
    bool whole;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"A\r\nB\n", true, true},
      {"", true, true},
      {"A", true, true},
      {"a\nb\n", true, false},
      {"\xEF\xBB\xBF"
       "A\r\n",
       true, false},
      {"a\nb\x1a\r\n", false, false},  // the Ctrl-Z ends the text: an LF file
      {"a\rb", false, false},          // too little of the text to tell
      {blanks + "\n", false, true},    // the LF comes too late
      {blanks.substr(1) + "\n", false, false},
      {"\0"s + blanks.substr(1) + "\n", false, false},  // NULs are not counted
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plain_cr_start(c.raw, c.whole), c.plain)
        << testing::PrintToString(c.raw.substr(0, 20)) << " of " << c.raw.size();
  }
}

TEST(LineBuffer, AgreesWithReferenceOnRandomStreams) {
  std::mt19937 random(7);
  const char* const alphabet[] = {
      "a", " ", "\r", "\n", std::string_view("\0", 1).data(), "\x1a", "b", "\xEF\xBB\xBF"};
  for (int round = 0; round < 4000; ++round) {
    std::string input;
    int length = static_cast<int>(random() % 40);
    // Half the rounds without a CR, so that LF files come up.
    bool no_cr = round % 2 == 1;
    for (int i = 0; i < length; ++i) {
      int pick = static_cast<int>(random() % 100);
      int index = pick < 40   ? 0
                  : pick < 50 ? 1
                  : pick < 70 ? 2
                  : pick < 88 ? 3
                  : pick < 93 ? 4
                  : pick < 96 ? 5
                  : pick < 99 ? 6
                              : 7;
      if (no_cr && index == 2) index = 0;
      input += index == 4 ? std::string(1, '\0') : std::string(alphabet[index]);
    }
    std::size_t block = 1 + random() % 7;
    ASSERT_EQ(split(input, block), reference_reading(input))
        << "input: " << testing::PrintToString(input) << " block " << block;
  }
}

TEST(LineBuffer, LongLineAcrossManyBlocks) {
  std::string line(3 * kReadBlock + 17, 'x');
  EXPECT_EQ(split(line + "\r\nend", 65536).lines, (std::vector<std::string>{line, "end"}));
  EXPECT_EQ(split(line + "\nend", 65536).lines, (std::vector<std::string>{line + "\nend"}));
}

// The bytes after a Ctrl-Z go through in blocks; Ctrl-Z characters are held
// as a count until something else shows they are kept.
TEST(LineBuffer, CtrlZTailIsKeptWithoutBeingHeld) {
  CtrlZTail tail;
  const std::string zs(100000, '\x1a');
  for (int i = 0; i < 50; ++i) {
    TailPiece piece = tail_piece(tail, zs);
    EXPECT_EQ(piece.held, 0u);
    EXPECT_EQ(piece.from, zs.size());
  }
  TailPiece piece = tail_piece(tail, "\x1a\x1ax");
  EXPECT_EQ(piece.held, 50 * zs.size());
  EXPECT_EQ(piece.from, 0u);
  piece = tail_piece(tail, zs);
  EXPECT_EQ(piece.held, 0u);
  EXPECT_EQ(piece.from, 0u);
}

}  // namespace
}  // namespace colvane
