#include "engine/case_convert.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"

namespace colvane {
namespace {

using testing_util::settings_from;

struct CaseRow {
  std::string control;
  std::string given;
  std::string written;
  bool reported;
};

TEST(CaseConversion, Table) {
  const std::string up = "<UPPER>,";
  const std::vector<CaseRow> rows = {
      {up, "print \"Total: \"; t", "PRINT \"Total: \"; T", false},
      {"<LOWER>", "IF A$ = \"Y\" THEN", "if a$ = \"Y\" then", false},
      {up + "<INLINECOMM>,\"'\"", "x = y + 1 ' add one", "X = Y + 1 ' add one", false},
      {up + "<INLINECOMM>,;", "mov al, 'a' ; load it", "MOV AL, 'a' ; load it", false},
      {up + "<INLINECOMM>,;", "mov ax, bx ; copy it", "MOV AX, BX ; COPY IT", false},
      {up, "print \"don't\"", "PRINT \"don'T\"", true},
      {up, "print 'x\"y'", "PRINT 'x\"Y'", true},
      {up + "<INLINECOMM>,;", "print \"a;b\" ; note", "PRINT \"a;b\" ; note", true},
      {up + "<INLINECOMM>,REM", "x = \"a\" rem note", "X = \"a\" REM NOTE", false},
      {up + "<INLINECOMM>,REM", "x = \"a\" REM note", "X = \"a\" REM note", false},
      {up + "<INLINECOMM>,;", "; it's", "; it's", false},
      {up + "<COMMENT>,REM", "rem hello", "rem hello", false},
      {up + "<COMMENT>,REM", "   rem hello", "   REM HELLO", false},
      {up + "<COMMENT>,REM", "   rem \"hello\"", "   REM \"hello\"", false},
      {up + "<COMMENT>,REM", "rem \"unpaired", "rem \"unpaired", false},
      {up, "", "", false},
      {up, "   ", "   ", false},
      {up, "a\t\xE4\xFF" "1;", "A\t\xE4\xFF" "1;", false},
      {"<LOWER>", "A\t\xC4\xFF" "1;", "a\t\xC4\xFF" "1;", false},
      {up, "say \"one' two", "SAY \"one' TWO", false},
  };
  for (const CaseRow& row : rows) {
    ControlSettings settings = settings_from(row.control);
    std::string line = row.given;
    Diagnostics diagnostics;
    convert_case(settings, line, 12, diagnostics);
    EXPECT_EQ(line, row.written) << row.given;
    ASSERT_EQ(diagnostics.pending.size(), row.reported ? 1u : 0u) << row.given;
    if (row.reported) {
      EXPECT_EQ(diagnostics.pending[0].text, "Unbalanced Quotes in line  12");
      EXPECT_TRUE(diagnostics.pending[0].line_end_first);
    }
  }
}

TEST(CaseConversion, CaseModeNoneLeavesLinesAlone) {
  auto result = testing_util::reindent(settings_from("<INDENT>,IF"), {{"if \"x", "y"}});
  EXPECT_EQ(result.lines, (std::vector<std::string>{"if \"x", "···y"}));
  EXPECT_TRUE(result.diagnostics.empty());
}

TEST(CaseConversion, StructureMessageComesBeforeTheQuoteMessage) {
  ControlSettings settings = settings_from("<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,<UPPER>");
  auto result = testing_util::reindent(settings, {{"if a", "wend \"x"}});
  EXPECT_EQ(result.lines, (std::vector<std::string>{"IF A", "WEND \"x"}));
  EXPECT_EQ(result.diagnostics,
            (std::vector<std::string>{"Expecting WEND... missing IF structure in line  1",
                                      "Unbalanced Quotes in line  2"}));
}

}  // namespace
}  // namespace colvane
