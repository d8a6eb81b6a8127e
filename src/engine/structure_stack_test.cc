#include "engine/structure_stack.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(result.lines, (Lines{"IF A THEN", "··WHILE B", "····X = 1", "··END IF", "WEND",
                                 "WEND", "IF C THEN", "Y = 2"}));
  EXPECT_EQ(result.diagnostics, (Lines{"Expecting END IF... missing WHILE structure in line  2",
                                       "Expecting WEND... missing IF structure in line  1",
                                       "WEND without WHILE in line  6",
                                       "Expecting END IF... missing IF structure in line  7"}));
}

struct CheckCase {
  const char* name;
  std::string control;
  std::vector<Lines> files;
  Lines diagnostics;
};

TEST(StructureChecks, Cases) {
  const std::string pairs = "<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,";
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

TEST(StructureChecks, LineNumbersAreNotCutTo16Bits) {
  ControlSettings settings = settings_from("<INDENT>,IF,<OUTDENT>,END IF");
  Lines file(40000, "x");
  file.push_back("END IF");
  auto result = reindent(settings, {file});
  EXPECT_EQ(result.diagnostics, (Lines{"END IF without IF in line  40001"}));
}

}  // namespace
}  // namespace colvane
