/*
 * Runs short programs through the indent engine and compares the lines that come out and, in some
 * tests, the diagnostics. Each test turns a control string into settings, and reindent takes a
 * list of files, each a list of lines. The expected lines pin how the width moves from line to
 * line, how offdent and ondent suspend and resume it, and what outlives a file.
 */
#include "engine/indent_engine.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"

// Expected lines show each leading blank as "·".
namespace colvane {
namespace {

using testing_util::reindent;
using testing_util::settings_from;
using Lines = std::vector<std::string>;

TEST(IndentEngine, WorkedExampleOfTwelveLines) {
  // Openers and closers pair by their place in the two lists: IF with END IF, WHILE with WEND.
  // Swapping entries in one list alone would change the pairs.
  ControlSettings settings = settings_from(
      "<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,<INOUTDENT>,ELSE,<OFFDENT>,.OFF,"
      "<ONDENT>,.ON,<COMMENT>,REM,<COMMENTOUT>,<TABS>,2");
  auto result = reindent(settings, {{"WHILE X", "IF A THEN", "B = 1", "      ELSE", "REM comment",
                                     "B = 2", "END IF", ".OFF", "   DATA 1,2", ".ON", "C = 3",
                                     "WEND"}});
  // With a step of 2, the width is 4 inside the IF. ELSE is written at 4 - 2 = 2 and the width
  // returns to 4. REM goes to the margin without touching it, so the next line is at 4 again. END
  // IF brings it to 2, which .OFF takes itself and .ON restores after the flush-left DATA line.
  EXPECT_EQ(result.lines, (Lines{"WHILE X", "··IF A THEN", "····B = 1", "··ELSE", "REM comment",
                                 "····B = 2", "··END IF", "··.OFF", "DATA 1,2", "··.ON",
                                 "··C = 3", "WEND"}));
  EXPECT_TRUE(result.diagnostics.empty());
}

struct EdgeCase {
  const char* name;
  std::string control;
  Lines input;
  Lines output;
};

TEST(IndentEngine, EdgeCases) {
  // Ends in a comma so that a case can append further sections. Without a <TABS> entry the step is
  // 3.
  const std::string basic = "<INDENT>,IF,<OUTDENT>,END IF,<INOUTDENT>,ELSE,";
  const std::string off_on = basic + "<OFFDENT>,.OFF,<ONDENT>,.ON";
  // The width is signed and only the blanks written stop at 0. In the below-zero case END IF
  // leaves -3, the first IF brings it to 0, and the second to 3, where y stands.
  const std::vector<EdgeCase> cases = {
      {"blank and empty lines take the width", basic, {"IF", "", "   ", "END IF"},
       {"IF", "···", "···", "END IF"}},
      {"a tab keeps its place and hides keywords", basic, {"IF", "\tIF", "x", "END IF"},
       {"IF", "···\tIF", "···x", "END IF"}},
      {"the width goes below zero and stays there", basic, {"END IF", "IF", "x", "IF", "y"},
       {"END IF", "IF", "x", "IF", "···y"}},
      {"in-out at width zero", basic, {"ELSE", "x"}, {"ELSE", "x"}},
      {"step zero writes flush left", basic + "<TABS>,0", {"IF", "  x", "END IF"},
       {"IF", "x", "END IF"}},
      {"no word boundary is needed", basic, {"IFFY = 1", "x"}, {"IFFY = 1", "···x"}},
      {"lower case input matches", basic, {"if a", "x", "end if"}, {"if a", "···x", "end if"}},
      {"same keyword closes then opens", "<INDENT>,IF,CASE,<OUTDENT>,END IF,CASE",
       {"IF", "CASE 1", "x", "CASE 2", "y"}, {"IF", "CASE 1", "···x", "CASE 2", "···y"}},
      {"comment out keeps the width for the next line", basic + "<COMMENT>,REM,<COMMENTOUT>",
       {"IF", "  REM note", "x"}, {"IF", "REM note", "···x"}},
      {"comment in is an ordinary line", basic + "<COMMENT>,REM", {"IF", "REM note"},
       {"IF", "···REM note"}},
      {"ondent without offdent goes to zero", off_on, {"IF", "x", ".ON", "y"},
       {"IF", "···x", ".ON", "y"}},
      {"in-out pending survives the offdent", "<INOUTDENT>,ELSE,<OFFDENT>,ELSE OFF,<ONDENT>,.ON",
       {"ELSE OFF", "data", ".ON", "x"}, {"ELSE OFF", "data", ".ON", "···x"}},
      {"second offdent saves zero", off_on, {"IF", ".OFF", ".OFF", ".ON", "x"},
       {"IF", "···.OFF", ".OFF", ".ON", "x"}},
      {"off lines come out flush left", off_on, {".OFF", "IF", "  END IF", ".ON", "x"},
       {".OFF", "IF", "END IF", ".ON", "x"}},
      {"an ondent line met while on takes the saved width", basic + "<OFFDENT>,.O,<ONDENT>,.O",
       {"IF", ".O", "  x"}, {"IF", ".O", "x"}},
  };
  for (const EdgeCase& c : cases) {
    auto result = reindent(settings_from(c.control), {c.input});
    // The name tells which row failed, as the loop goes on after a mismatch.
    EXPECT_EQ(result.lines, c.output) << c.name;
  }
}

TEST(IndentEngine, InOutPendingFromOffdentLineAddsAStepAfterOndent) {
  ControlSettings settings =
      settings_from("<INDENT>,IF,<INOUTDENT>,ELSE,<OFFDENT>,ELSE OFF,<ONDENT>,.ON");
  auto result = reindent(settings, {{"IF", "IF", "x", "ELSE OFF", "data", ".ON", "y"}});
  // ELSE OFF matches both lists: it is written at 6 - 3 = 3, and .ON comes back at 6. The in-out
  // step still pending is then added after .ON, so y stands at 9.
  EXPECT_EQ(result.lines, (Lines{"IF", "···IF", "······x", "···ELSE OFF", "data", "······.ON",
                                 "·········y"}));
}

TEST(IndentEngine, NoStructureChangesWhileOff) {
  ControlSettings settings =
      settings_from("<INDENT>,IF,<OUTDENT>,END IF,<OFFDENT>,.OFF,<ONDENT>,.ON");
  auto result = reindent(settings, {{".OFF", "END IF", "IF", ".ON"}}, true);
  // Were keywords obeyed while off, END IF would have no opener and IF would stay open.
  EXPECT_TRUE(result.diagnostics.empty());
}

TEST(IndentEngine, EachFileStartsAfreshButTheStackCarriesOver) {
  ControlSettings settings = settings_from("<INDENT>,IF,<OUTDENT>,END IF,<OFFDENT>,.OFF");
  auto result = reindent(settings, {{"IF", ".OFF"}, {"x", "END IF"}}, true);
  // The second file starts at width 0, so x has no blanks although the first file left an IF open.
  EXPECT_EQ(result.lines, (Lines{"IF", "···.OFF", "x", "END IF"}));
  // END IF in the second file closes the IF of the first.
  EXPECT_TRUE(result.diagnostics.empty());
}

// A word in two lists at a node where entries of both end: each "CASE"
// closes the structure before it, then opens one.
TEST(IndentEngine, AWordInTwoListsOpensAndCloses) {
  ControlSettings settings =
      settings_from("<INDENT>,CASE,CASEA,CASEB,CASEC,CASED,<OUTDENT>,CASE");
  auto result = reindent(settings, {{"CASE 1", "x", "CASE 2", "y"}}, true);
  // Each CASE takes a step off and adds it back, -3 then 0, so x and y stay at the margin.
  EXPECT_EQ(result.lines, (Lines{"CASE 1", "x", "CASE 2", "y"}));
  EXPECT_EQ(result.diagnostics, (Lines{"CASE without CASE in line  1",
                                       "Expecting CASE... missing CASE structure in line  3"}));
}

}  // namespace
}  // namespace colvane
