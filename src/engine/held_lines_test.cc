#include "engine/held_lines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/padding.h"

namespace colvane {
namespace {

// A store in memory that can be told to refuse.
struct MemoryStore : SpillStore {
  std::string bytes;
  bool refuse = false;
  bool write_at(std::uint64_t offset, const void* from, std::size_t size) override {
    if (refuse) return false;
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    std::memcpy(bytes.data() + offset, from, size);
    return true;
  }
  bool read_at(std::uint64_t offset, void* to, std::size_t size) override {
    if (refuse || offset + size > bytes.size()) return false;
    std::memcpy(to, bytes.data() + offset, size);
    return true;
  }
};

struct Given {
  std::string text;
  std::int64_t line;
  std::uint8_t mark;
  bool operator==(const Given&) const = default;
};

std::vector<Given> give_back(HeldLines& held) {
  std::vector<Given> all;
  std::string_view text;
  std::int64_t line = 0;
  std::uint8_t mark = 0;
  while (next_held_line(held, text, line, mark)) {
    all.push_back({std::string(text), line, mark});
    EXPECT_EQ(held.given.data(), text.data());
    EXPECT_EQ(held.given.size(), text.size());
    // The padding after it is there to be read (a sanitizer tells otherwise).
    volatile char last = text.data()[text.size() + kLinePadding - 1];
    (void)last;
  }
  return all;
}

// Lines come back in order, numbered on from the first, with their marks
// (any byte), whether they stayed in memory or went to the store; a second run starts
// afresh, and a long line passes whole.
TEST(HeldLines, GiveBackInOrderFromMemoryAndStore) {
  MemoryStore* store = nullptr;
  for (std::size_t limit : {std::size_t{0}, std::size_t{20}, kHeldLinesInMemory}) {
    SCOPED_TRACE(limit);
    HeldLines held;
    held.limit = limit;
    held.make_store = [&] {
      auto made = std::make_unique<MemoryStore>();
      store = made.get();
      return made;
    };
    const std::vector<Given> first = {
        {"{ one", 7, 0}, {"", 8, 255}, {"  inside }", 9, 1}, {std::string(70000, 'x'), 10, 128}};
    for (const Given& g : first) hold_line(held, g.line, g.text, g.mark);
    EXPECT_EQ(give_back(held), first);
    const std::vector<Given> second = {{"' again", 30, 0}};
    hold_line(held, 30, "' again", 0);
    EXPECT_EQ(give_back(held), second);
    EXPECT_FALSE(held.lost);
    EXPECT_LE(held.memory.size(), std::max<std::size_t>(limit, 16) + kLinePadding);
  }
}

// A store that cannot be written or read back loses the lines it holds:
// they come back empty, and the loss is told.
TEST(HeldLines, AStoreThatFailsIsTold) {
  for (bool made : {false, true}) {
    HeldLines held;
    held.limit = 0;
    held.make_store = [&]() -> std::unique_ptr<SpillStore> {
      if (!made) return nullptr;
      auto store = std::make_unique<MemoryStore>();
      store->refuse = true;
      return store;
    };
    hold_line(held, 1, "' a", 7);
    EXPECT_EQ(give_back(held), (std::vector<Given>{{"", 1, 0}}));
    EXPECT_TRUE(held.lost);
  }
}

// The inline way to hold a line where memory has room for it keeps the
// records the way that looks at every case keeps them, byte for byte, and
// gives the same lines back: runs of lines that grow the memory, that
// reach a store, and that start afresh after being given back; a padded
// line, copied in blocks, is kept as any other.
TEST(HeldLines, TheInlineWayHoldsAsTheFullWay) {
  const std::vector<std::string> texts = {"' a",
                                          "",
                                          "  ' b   c",
                                          std::string(100, 'x'),
                                          "{",
                                          std::string(3, '\t'),
                                          "' the last of the run",
                                          std::string(32, 'y'),
                                          std::string(33, 'z')};
  for (std::size_t limit :
       {std::size_t{0}, std::size_t{40}, std::size_t{300}, kHeldLinesInMemory}) {
    for (bool with_store : {false, true}) {
      for (bool padded : {false, true}) {
        SCOPED_TRACE(testing::Message() << limit << " " << with_store << " " << padded);
        HeldLines fast;
        HeldLines full;
        for (HeldLines* held : {&fast, &full}) {
          held->limit = limit;
          if (with_store) held->make_store = [] { return std::make_unique<MemoryStore>(); };
        }
        for (int run = 0; run < 3; ++run) {
          for (std::size_t i = 0; i < texts.size() * 3; ++i) {
            const std::string& given = texts[(i + static_cast<std::size_t>(run)) % texts.size()];
            const std::string with_padding = given + std::string(kLinePadding, '#');
            const std::string_view text(with_padding.data(), given.size());
            const auto line = static_cast<std::int64_t>(100 * run + 7 + static_cast<int>(i));
            const auto mark = static_cast<std::uint8_t>(i * 37);
            if (padded) {
              hold_padded_line(fast, line, text, mark);
            } else {
              hold_line(fast, line, text, mark);
            }
            hold_line_slowly(full, line, text, mark);
            ASSERT_EQ(fast.in_memory, full.in_memory);
            ASSERT_EQ(fast.count, full.count);
            ASSERT_EQ(fast.stored + fast.to_store.size(), full.stored + full.to_store.size());
            ASSERT_EQ(fast.memory.substr(0, fast.in_memory), full.memory.substr(0, full.in_memory));
          }
          EXPECT_EQ(give_back(fast), give_back(full));
        }
      }
    }
  }
}

}  // namespace
}  // namespace colvane
