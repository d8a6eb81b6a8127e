/*
 * Checks how open structures are tracked and reported, first through whole reindenting runs and
 * then directly on a stack with a very small chunk. The spill tests share one scheme: the same
 * operations go to a stack held wholly in memory and to one that moves entries to a store, and the
 * messages must be equal. An in-memory store stands behind the spilling and can refuse writes or
 * reads. The peak number of entries in memory is measured as well, since equal messages alone
 * would not show that anything was spilled.
 */
#include "engine/structure_stack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/indent_engine.h"
#include "engine_test_util.h"

namespace colvane {
namespace {

using testing_util::reindent;
using testing_util::settings_from;
using Lines = std::vector<std::string>;

TEST(StructureChecks, WorkedExampleOfEightLines) {
  ControlSettings settings =
      settings_from("<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,<TABS>,2,<ERRFILE>");
  auto result = reindent(settings, {{"IF A THEN", "WHILE B", "X = 1", "END IF", "WEND", "WEND",
                                     "IF C THEN", "Y = 2"}},
                         true);
  // "Y = 2" is expected at column 0 although the IF above it is still open, so the indentation is
  // not simply the depth of the structure stack.
  EXPECT_EQ(result.lines, (Lines{"IF A THEN", "··WHILE B", "····X = 1", "··END IF", "WEND",
                                 "WEND", "IF C THEN", "Y = 2"}));
  EXPECT_EQ(result.diagnostics, (Lines{"Expecting END IF... missing WHILE structure in line  2",
                                       "Expecting WEND... missing IF structure in line  1",
                                       "WEND without WHILE in line  6",
                                       "Expecting END IF... missing IF structure in line  7"}));
}

// One run over `files` in order; `diagnostics` is the complete expected list, so an extra message
// fails the case too.
struct CheckCase {
  const char* name;
  std::string control;
  std::vector<Lines> files;
  Lines diagnostics;
};

TEST(StructureChecks, Cases) {
  const std::string pairs = "<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,";
  // LOOP appended to these pairs has no opener at its place and pairs with "", hence the two
  // spaces in "LOOP without  in line". In the DO,DO case both openers have one text, so UNTIL at
  // the second place must fit a DO whichever place was noted for it: the fit goes by text, not by
  // place.
  const std::vector<CheckCase> cases = {
      {"closer on the first line, then a clean pair", pairs, {{"WEND", "IF", "END IF"}},
       {"WEND without WHILE in line  1"}},
      {"a closer beyond the indent list, stack empty", pairs + "LOOP", {{"LOOP"}},
       {"LOOP without  in line  1"}},
      {"a closer beyond the indent list never fits", pairs + "LOOP", {{"IF", "LOOP"}},
       {"Expecting LOOP... missing IF structure in line  1"}},
      {"two openers of one text share both closers", "<INDENT>,DO,DO,<OUTDENT>,LOOP,UNTIL",
       {{"DO", "UNTIL", "DO", "LOOP"}}, {}},
      {"closed in the next file", pairs, {{"x", "IF"}, {"END IF"}}, {}},
      {"left open: innermost only, its line in its own file", pairs,
       {{"x"}, {"IF", "WHILE", "IF"}},
       {"Expecting END IF... missing IF structure in line  3"}},
      {"left open: the closer paired with the opener's first position",
       "<INDENT>,DO,IF,DO,<OUTDENT>,LOOP,END IF,UNTIL", {{"DO"}},
       {"Expecting LOOP... missing DO structure in line  1"}},
      {"left open with no paired closer", "<INDENT>,IF", {{"IF"}},
       {"Expecting ... missing IF structure in line  1"}},
  };
  for (const CheckCase& c : cases) {
    auto result = reindent(settings_from(c.control), c.files, true);
    EXPECT_EQ(result.diagnostics, c.diagnostics) << c.name;
  }
}

// 40001 is above 32767, the largest signed 16-bit value; cut to that type it would come out as
// -25535.
TEST(StructureChecks, LineNumbersAreNotCutTo16Bits) {
  ControlSettings settings = settings_from("<INDENT>,IF,<OUTDENT>,END IF");
  Lines file(40000, "x");
  file.push_back("END IF");
  auto result = reindent(settings, {file});
  EXPECT_EQ(result.diagnostics, (Lines{"END IF without IF in line  40001"}));
}

// A spill store in memory, which can be made to refuse writes or reads.
struct MemoryStore : SpillStore {
  std::string bytes;
  bool refuse_writes = false, refuse_reads = false;
  bool write_at(std::uint64_t offset, const void* data, std::size_t size) override {
    if (refuse_writes) return false;
    // Grows to the end of the write and leaves existing bytes beyond it alone, so an earlier chunk
    // can be rewritten in place.
    if (bytes.size() < offset + size) bytes.resize(offset + size);
    std::memcpy(bytes.data() + offset, data, size);
    return true;
  }
  bool read_at(std::uint64_t offset, void* data, std::size_t size) override {
    // A read that runs past what was written fails as a whole instead of handing back made-up
    // bytes.
    if (refuse_reads || offset + size > bytes.size()) return false;
    std::memcpy(data, bytes.data() + offset, size);
    return true;
  }
};

// Random opens and closes on `stack`: the diagnostics, and the most entries
// it held in memory at once.
std::pair<std::vector<std::string>, std::size_t> exercise(StructureStack& stack, unsigned seed) {
  ControlSettings settings = settings_from("<INDENT>,IF,WHILE,DO,<OUTDENT>,END IF,WEND,LOOP");
  // Two numbers are drawn per line whatever the stack holds, so equal seeds give equal operations
  // on a spilling and a non-spilling stack. That is what makes their messages comparable.
  std::mt19937 random(seed);
  Diagnostics diagnostics;
  std::size_t most = 0;
  for (std::int64_t line = 1; line <= 4000; ++line) {
    // Long runs of openers, then of closers, so that the depth swings.
    bool open = (line / 300) % 2 == 0 ? random() % 8 != 0 : random() % 8 == 0;
    if (open) {
      open_structure(stack, random() % 3, line);
    } else {
      close_structure(stack, settings, random() % 3, line, diagnostics);
    }
    // Taken after the operation is complete, so the moment inside a push before the oldest chunk
    // leaves is not counted.
    most = std::max(most, stack.entries.size());
    EXPECT_EQ(stack.entries.empty(), structure_depth(stack) == 0) << line;
  }
  report_unclosed_structures(stack, settings, diagnostics);
  std::vector<std::string> texts;
  for (const auto& d : diagnostics.pending) texts.push_back(d.text);
  return {texts, most};
}

TEST(StructureSpill, DeepStacksGiveTheSameMessagesWithFewEntriesInMemory) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    StructureStack whole;
    auto expected = exercise(whole, seed);
    // Without a way to make a store, the count in memory is the true depth, so this proves that
    // the seed goes far beyond the small chunk used below.
    ASSERT_GT(expected.second, 200u) << "deep enough to spill";
    struct Case {
      const char* name;
      bool refuse_writes;
      std::size_t most;
    };
    // With a chunk of 5, the tenth entry triggers a spill that leaves 5, so 9 is the most seen
    // after an operation. When writes are refused the entries must stay in memory, so the peak
    // equals that of the unspilled stack and nothing counts as lost.
    for (const Case& c : {Case{"spilled", false, 2 * 5 - 1}, Case{"store full", true, expected.second}}) {
      StructureStack stack;
      stack.chunk = 5;
      MemoryStore* made = nullptr;
      stack.make_store = [&] {
        auto store = std::make_unique<MemoryStore>();
        store->refuse_writes = c.refuse_writes;
        // Only observes: the stack takes ownership of the store, so this pointer must not be used
        // once the stack has let it go.
        made = store.get();
        return std::unique_ptr<SpillStore>(std::move(store));
      };
      auto got = exercise(stack, seed);
      EXPECT_EQ(got.first, expected.first) << c.name << " seed " << seed;
      EXPECT_EQ(got.second, c.most) << c.name;
      EXPECT_NE(made, nullptr);
      EXPECT_FALSE(stack.lost);
    }
  }
}

TEST(StructureSpill, ACopyReadsTheSpilledEntriesAndLeavesThemAlone) {
  ControlSettings settings = settings_from("<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND");
  StructureStack stack;
  stack.chunk = 2;
  stack.make_store = [] { return std::unique_ptr<SpillStore>(new MemoryStore); };
  for (std::int64_t line = 1; line <= 9; ++line) open_structure(stack, static_cast<std::size_t>(line % 2), line);
  ASSERT_GT(stack.spilled, 0u);
  Diagnostics diagnostics;
  {
    // The copy ends with this block, so the original is unwound below after the copy has let go of
    // the shared store.
    StructureStack copy = stack;
    // A round closes three and opens two, a net loss of one, so nine rounds empty the copy. Its
    // new entries take places where the original has others, which would show below if they
    // reached the original's store.
    for (std::int64_t line = 10; line <= 18; ++line) {
      close_structure(copy, settings, 1, line, diagnostics);  // WEND each time
      open_structure(copy, 0, line);
      open_structure(copy, 0, line);
      close_structure(copy, settings, 0, line, diagnostics);
      close_structure(copy, settings, 0, line, diagnostics);
    }
    EXPECT_EQ(copy.spilled, 0u);
  }
  diagnostics.pending.clear();
  // Unwinds in reverse with the closer that fits each opener; an entry the copy had overwritten
  // would raise a message.
  for (std::int64_t line = 9; line >= 1; --line) {
    close_structure(stack, settings, static_cast<std::size_t>(line % 2), 100, diagnostics);
  }
  // The streamed part is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(diagnostics.pending.empty()) << diagnostics.pending.front().text;
  EXPECT_EQ(structure_depth(stack), 0u);
}

// The statement engine over files with `stack`: the lines written and the
// messages, and the most structures the stack held in memory at once.
struct StatementRun {
  Lines written;
  Lines diagnostics;
  std::size_t most = 0;
};
StatementRun run_statements(const ControlSettings& settings, const std::vector<Lines>& files,
                            StructureStack& stack) {
  StatementRun run;
  Diagnostics diagnostics;
  auto take = [&] {
    for (const Diagnostic& d : diagnostics.pending) run.diagnostics.push_back(d.text);
    diagnostics.pending.clear();
  };
  for (const Lines& file : files) {
    // The indentation state starts anew for a file while `stack` carries over, so structures can
    // be closed in a later file.
    IndentState state;
    for (const std::string& line : file) {
      IndentedLine out = indent_line(state, settings, stack, diagnostics, line);
      run.written.push_back(std::string(out.blanks, ' ') + std::string(out.text));
      run.most = std::max(run.most, stack.entries.size());
      take();
    }
    finish_file(state, settings, stack, diagnostics);
    take();
  }
  report_unclosed_structures(stack, settings, diagnostics);
  take();
  return run;
}

// Deep files of structures, sibling levels and header levels, whose closers
// and siblings reach far down: with all but a few structures in the spill
// store, the statement engine writes and says the same, file after file.
TEST(StructureSpill, TheStatementEngineReachesIntoSpilledStructures) {
  const ControlSettings settings = settings_from(
      "<WORDS>,<SEPARATOR>,:,<INDENT>,FOR,WHILE,SELECT CASE,<OUTDENT>,NEXT,WEND,END SELECT,"
      "<SIBLING>,CASE,<UNDER>,SELECT CASE,<ENDEDBY>,END SELECT,<HEADER>,DEF FN,<ENDEDBY>,END DEF,"
      "<TABS>,1");
  // The order matters: the first eight pieces are the mostly opening ones that the filling loop
  // below draws from while the stack is to grow. Later pieces add the closers and lines with two
  // statements.
  const Lines pieces = {"FOR i", "FOR i", "WHILE x", "SELECT CASE k", "CASE 1", "CASE 2",
                        "DEF FN a", "END DEF", "NEXT", "WEND", "END SELECT", "x = 1",
                        "FOR i: NEXT", "CASE 3: FOR j"};
  std::mt19937 random(20261224);
  for (int round = 0; round < 5; ++round) {
    std::vector<Lines> files(3);
    if (round == 0) {
      // A sibling level left under forty structures at the end of a file,
      // which the next file closes: it goes, and they stay.
      files[0] = {"SELECT CASE k", "CASE 1"};
      files[0].insert(files[0].end(), 40, "FOR i");
      files[1].assign(40, "NEXT");
      files[1].push_back("END SELECT");
      files[1].push_back("END SELECT");
    }
    for (Lines& file : files) {
      if (round == 0) break;
      for (int line = 0; line < 300; ++line) {
        // Mostly openers first, so that the stack grows deep.
        const bool open_only = line < 200 && random() % 4 != 0;
        file.push_back(pieces[random() % (open_only ? 8 : pieces.size())]);
      }
    }
    StructureStack whole;
    const StatementRun expected = run_statements(settings, files, whole);
    ASSERT_GT(expected.most, 30u) << "deep enough to spill";
    StructureStack stack;
    stack.chunk = 4;
    stack.make_store = [] { return std::unique_ptr<SpillStore>(new MemoryStore); };
    const StatementRun got = run_statements(settings, files, stack);
    if (round == 0) {
      EXPECT_EQ(expected.diagnostics, Lines{"END SELECT without SELECT CASE in line  42"});
    }
    EXPECT_EQ(got.written, expected.written) << round;
    EXPECT_EQ(got.diagnostics, expected.diagnostics) << round;
    EXPECT_LE(got.most, 2 * 4u);
    EXPECT_FALSE(stack.lost);
  }
}

TEST(StructureSpill, EntriesThatCannotBeReadBackAreLost) {
  ControlSettings settings = settings_from("<INDENT>,IF,<OUTDENT>,END IF");
  StructureStack stack;
  stack.chunk = 2;
  MemoryStore* made = nullptr;
  stack.make_store = [&] {
    auto store = std::make_unique<MemoryStore>();
    made = store.get();
    return std::unique_ptr<SpillStore>(std::move(store));
  };
  for (std::int64_t line = 1; line <= 6; ++line) open_structure(stack, 0, line);
  ASSERT_NE(made, nullptr);
  made->refuse_reads = true;
  Diagnostics diagnostics;
  while (!stack.entries.empty()) close_structure(stack, settings, 0, 7, diagnostics);
  EXPECT_TRUE(stack.lost);
  // Once the two entries in memory are closed, the chunk below cannot be read. The stack must then
  // count as empty, not keep a depth it cannot deliver; this also lets the closing loop end.
  EXPECT_EQ(structure_depth(stack), 0u);
}

}  // namespace
}  // namespace colvane
