#include "common/line_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace colvane {
namespace {

// Feeds `input` in blocks of at most `block` bytes and collects the lines.
std::vector<std::string> split(const std::string& input, std::size_t block) {
  LineBuffer buffer;
  std::vector<std::string> lines;
  std::size_t fed = 0;
  std::string_view line;
  while (true) {
    while (next_line(buffer, line)) lines.emplace_back(line);
    if (buffer.at_end) return lines;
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
}

// The reading rules, one character at a time.
std::vector<std::string> reference(const std::string& input) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has begun
  for (std::size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == 26) break;
    if (c == 0) continue;
    if (c == '\r' && !(!line.empty() && line.back() == '\n')) {
      lines.push_back(line);
      line.clear();
      open = false;
      std::size_t j = i + 1;
      while (j < input.size() && input[j] == 0) ++j;
      if (j < input.size() && input[j] == '\n') i = j;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
}

TEST(LineBuffer, ReadingRules) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\r\n", {""}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\nB", {"A", "B"}},
      {"A\rB\r", {"A", "B"}},
      {"A\nB\r\n", {"A\nB"}},
      {"A\n\r\nB\r\n", {"A\n\r\nB"}},
      {"\r\n\n\r", {"", "\n\r"}},
      {std::string("A\0B\r\n", 5), {"AB"}},
      {"A\r\n\x1a" "B\r\n", {"A"}},
      {"\x1a", {}},
      {std::string("\0\0", 2), {}},
      {"A\r\r\nB", {"A", "", "B"}},
  };
  for (const Case& c : cases) {
    for (std::size_t block : {std::size_t{1}, std::size_t{2}, std::size_t{1 << 20}}) {
      EXPECT_EQ(split(c.input, block), c.lines) << "input: " << testing::PrintToString(c.input)
                                                << " block " << block;
    }
  }
}

TEST(LineBuffer, AgreesWithReferenceOnRandomStreams) {
  std::mt19937 random(7);
  const char alphabet[] = {'a', ' ', '\r', '\n', '\0', '\x1a', 'b'};
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    int length = static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) {
      int pick = static_cast<int>(random() % 100);
      input += alphabet[pick < 40 ? 0 : pick < 50 ? 1 : pick < 70 ? 2 : pick < 88 ? 3
                        : pick < 94 ? 4 : pick < 96 ? 5 : 6];
    }
    std::size_t block = 1 + random() % 7;
    ASSERT_EQ(split(input, block), reference(input))
        << "input: " << testing::PrintToString(input) << " block " << block;
  }
}

TEST(LineBuffer, LongLineAcrossManyBlocks) {
  std::string line(3 * kReadBlock + 17, 'x');
  EXPECT_EQ(split(line + "\r\nend", 65536), (std::vector<std::string>{line, "end"}));
}

}  // namespace
}  // namespace colvane
