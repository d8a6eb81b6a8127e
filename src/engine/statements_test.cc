#include "engine/statements.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "reference/reference_engine.h"

namespace colvane {
namespace {

using testing_util::settings_from;
using Statements = std::vector<std::string>;

const std::string kBasic =
    "<WORDS>,<PATTERNS>,<WORDCHARS>,\"$%\",<SEPARATOR>,:,<CONTINUE>,\" _\",<INDENT>,IF * THEN,"
    "FOR,<OUTDENT>,END IF,NEXT,<COMMENT>,REM,',<INLINECOMM>,',<TABS>,2,";
const std::string kPascal =
    "<WORDS>,<PATTERNS>,<SEPARATOR>,;,<BLOCK>,{,},(*,*),<INDENT>,* BEGIN *,<OUTDENT>,* END *,"
    "<COMMENT>,{,(*,<TABSTOP>,4,<TABS>,2,";
const std::string kPascalCut = kPascal + "<CUTBEFORE>,BEGIN,END,REPEAT,UNTIL,";
const std::string kXbase =
    "<SEPARATOR>,;,THEN,<BLOCK>,/*,*/,<CONTINUE>,;,<INDENT>,DO,<OUTDENT>,ENDDO,<COMMENT>,*,"
    "NOTE,<INLINECOMM>,&&,<TABS>,3,";

struct Cut {
  std::string control;
  std::string code;
  int block_before;
  Statements statements;
  int block_after;
};

// What both the engine and the plain cutter make of a line.
TEST(StatementCutting, CutsWhereTheLanguageDoes) {
  const std::vector<Cut> cases = {
      {kBasic, "x = 1:  y\t=  2 :z", -1, {"X = 1", "Y = 2", "Z"}, -1},
      {kBasic, "PRINT \"a: b\": f(1: 2)", -1, {"PRINT \"\"", "F(1: 2)"}, -1},
      {kBasic, "a = 1 ' b: c", -1, {"A = 1"}, -1},
      {kBasic, "x: REM y: z", -1, {"X"}, -1},
      {kBasic, "x: REMARK = 1", -1, {"X", "REMARK = 1"}, -1},
      {kBasic, "::", -1, {}, -1},
      {kBasic, "PRINT \"open: x", -1, {"PRINT \""}, -1},
      {kPascal, "a; { b; } c;(* d", -1, {"A", "C"}, 1},
      {kPascal, "still *) x; y", 1, {"X", "Y"}, -1},
      {kPascal, "a{b}c", -1, {"A C"}, -1},
      {kPascalCut, "begin if a then begin b; c end", -1, {"BEGIN IF A THEN", "BEGIN B", "C END"},
       -1},
      {kPascalCut, "repeat a until b end", -1, {"REPEAT A", "UNTIL B", "END"}, -1},
      {kPascalCut, "if a then end else begin", -1, {"IF A THEN END ELSE", "BEGIN"}, -1},
      {kPascalCut, "endx begin{ end }end", -1, {"ENDX BEGIN", "END"}, -1},
      {kXbase, "IF x THEN y; z && w", -1, {"IF X", "Y", "Z"}, -1},
      {kXbase, "a /* b; */ c", -1, {"A C"}, -1},
  };
  for (const Cut& c : cases) {
    const ControlSettings settings = settings_from(c.control);
    const Capabilities& caps = settings.capabilities;
    int block = c.block_before;
    SplitLine split;
    split_statements(caps, settings.inline_marker, c.code, block, split);
    Statements got;
    for (std::size_t i = 0; i < split.statements.size(); ++i) {
      got.emplace_back(split.statement(i));
    }
    EXPECT_EQ(got, c.statements) << c.code;
    EXPECT_EQ(block, c.block_after) << c.code;
    int plain_block = c.block_before;
    EXPECT_EQ(reference::cut_statements(caps, settings.inline_marker, c.code, plain_block),
              c.statements)
        << c.code;
    EXPECT_EQ(plain_block, c.block_after) << c.code;
  }
}

// Random lines of pieces that matter to the cutter (separators, quotes,
// brackets, block comments, markers, words that begin like keywords) and
// odd bytes: the engine's cutting, its block state and continuation agree
// with the plain cutter's on every one.
TEST(StatementCutting, AgreesWithThePlainCutterOnRandomLines) {
  const std::vector<std::string> pieces = {
      " ", "  ", "\t", ":", ";", "\"", "'", "(", ")", "[", "]", "{", "}", "(*", "*)", "/*", "*/",
      "&&", "&", " _", "_", "REM", "rem", "REMARK", "NOTE", "*", "THEN", "then", "thenx", "IF",
      "x", "Ab$", "9", "\xE9", "\x1a", "%", ".", "BEGIN", "end", "Untilx"};
  std::mt19937 random(20261224);
  for (const std::string& control : {kBasic, kPascal, kPascalCut, kXbase}) {
    const ControlSettings settings = settings_from(control);
    const Capabilities& caps = settings.capabilities;
    int block = -1;
    for (int line = 0; line < 20000; ++line) {
      std::string code;
      const auto length = random() % 12;
      for (unsigned k = 0; k < length; ++k) code += pieces[random() % pieces.size()];
      if (!code.empty() && (code[0] == ' ' || code[0] == '\t')) code.erase(0, 1);
      int plain_block = block;
      const Statements expected =
          reference::cut_statements(caps, settings.inline_marker, code, plain_block);
      SplitLine split;
      split_statements(caps, settings.inline_marker, code, block, split);
      Statements got;
      for (std::size_t i = 0; i < split.statements.size(); ++i) {
        got.emplace_back(split.statement(i));
      }
      ASSERT_EQ(got, expected) << control << "\n" << code;
      ASSERT_EQ(block, plain_block) << control << "\n" << code;
      const bool goes_on = !got.empty() && ends_with_any(caps.continuation, got.back());
      ASSERT_EQ(goes_on, reference::continues(caps, expected)) << code;
    }
  }
}

}  // namespace
}  // namespace colvane
