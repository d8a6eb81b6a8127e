/*
 * Runs letter-case conversion directly, through a helper that prepares a line as the engine does,
 * and through whole reindent runs. Expected lines come from a table and, for random input, from
 * the reference engine. Each direct case is tried with padded and unpadded text, since the
 * converter handles the two differently but must give the same line and diagnostics.
 */
#include "engine/case_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine_test_util.h"
#include "reference/reference_engine.h"

namespace colvane {
namespace {

using testing_util::settings_from;

// convert_case_into on `blanks` blanks and `text`, as the engine calls it:
// padded text (its padding from the entries), or text that ends its heap
// block. Returns the converted line.
std::string convert(const ControlSettings& settings, std::size_t blanks, std::string_view text,
                    bool padded, std::int64_t line_number, Diagnostics& diagnostics) {
  std::string padded_text = reference::padded_copy(settings.lists, settings.inline_marker, text);
  reference::LineAtBlockEnd exact(text);
  std::string_view given =
      padded ? std::string_view(padded_text.data(), text.size()) : exact.view();
  KeywordMatches found;
  find_entries(settings.index, given, found, padded);
  // No entry begins with a blank, so an indented line is not a comment line even when its text
  // begins with a comment entry: with REM as an entry, "rem hello" stays, but behind three blanks
  // it becomes "REM HELLO".
  bool comment_line = blanks == 0 && found[ListKind::comment] >= 0;
  // Even an empty line needs the slack: up to 64 blanks are written as one block of 64 bytes.
  std::vector<char> out(blanks + text.size() + kConvertSlack);
  convert_case_into(settings, blanks, given, comment_line, padded, out.data(), line_number,
                    diagnostics);
  return std::string(out.data(), blanks + text.size());
}

struct CaseRow {
  std::string control;
  std::string given;
  std::string written;
  bool reported;
};

TEST(CaseConversion, Table) {
  const std::string up = "<UPPER>,";
  // Either quote character closes the other: in "don't" the apostrophe ends the quoted stretch, so
  // the t is converted and the last mark opens one that never closes. The marker is looked for
  // only in lines with a quote, in exact letter case, and inside quotes too: "a;b" is cut at its
  // first semicolon, leaving a quote open.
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
      {up,
       "a\t\xE4\xFF"
       "1;",
       "A\t\xE4\xFF"
       "1;",
       false},
      {"<LOWER>",
       "A\t\xC4\xFF"
       "1;",
       "a\t\xC4\xFF"
       "1;",
       false},
      {up, "say \"one' two", "SAY \"one' TWO", false},
  };
  for (const CaseRow& row : rows) {
    ControlSettings settings = settings_from(row.control);
    // For a line of blanks alone the search gives npos, which the minimum turns into the line's
    // length: three blanks give 3 and an empty text.
    std::size_t blanks = std::min(row.given.find_first_not_of(' '), row.given.size());
    for (bool padded : {false, true}) {
      Diagnostics diagnostics;
      std::string_view text = std::string_view(row.given).substr(blanks);
      EXPECT_EQ(convert(settings, blanks, text, padded, 12, diagnostics), row.written)
          << row.given << (padded ? " (padded)" : "");
      ASSERT_EQ(diagnostics.pending.size(), row.reported ? 1u : 0u) << row.given;
      if (row.reported) {
        EXPECT_EQ(diagnostics.pending[0].text, "Unbalanced Quotes in line  12");
        EXPECT_TRUE(diagnostics.pending[0].line_end_first);
      }
    }
  }
}

// Random lines of quotes, markers, comment words and letters, with and
// without indentation and padding, against the plain walk.
TEST(CaseConversion, AgreesWithThePlainWalk) {
  const std::vector<std::string> controls = {
      "<UPPER>",
      "<LOWER>",
      "<UPPER>,<INLINECOMM>,\"'\"",
      "<LOWER>,<INLINECOMM>,;",
      "<UPPER>,<INLINECOMM>,REM,<COMMENT>,REM,'",
      "<LOWER>,<INLINECOMM>,&&,<COMMENT>,*,&&",
  };
  // The brace follows z in ASCII, so a letter range one too wide would change it. \xE4 and \xC4
  // differ only in the case bit, so taking high bytes for letters would show.
  const std::string alphabet = "aAzZ\"' ;rReEmM*&\t\xE4\xC4{1";
  std::mt19937 random(20261224);
  for (const std::string& control : controls) {
    ControlSettings settings = settings_from(control);
    for (int round = 0; round < 2000; ++round) {
      std::string text;
      // Mostly shorter than one block of 16 bytes, sometimes up to 89, so that quotes also fall in
      // later blocks and in a partial last one.
      std::size_t length = random() % (random() % 4 == 0 ? 90 : 12);
      for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
      if (!text.empty() && text[0] == ' ') text[0] = 'x';  // the engine takes blanks off
      // Up to 69, to go past the 64 blanks written as one block; zero is frequent because only
      // then can the line be a comment line.
      std::size_t blanks = random() % 3 == 0 ? 0 : random() % 70;
      bool unbalanced = false;
      std::string expected =
          reference::converted(settings, std::string(blanks, ' ') + text, unbalanced);
      for (bool padded : {false, true}) {
        Diagnostics diagnostics;
        ASSERT_EQ(convert(settings, blanks, text, padded, 1, diagnostics), expected)
            << control << " / " << blanks << " blanks + " << text;
        ASSERT_EQ(diagnostics.pending.size(), unbalanced ? 1u : 0u) << control << " / " << text;
      }
    }
  }
}

// Goes through the engine because convert_case_into requires a case mode. Without one, the
// unpaired quote raises no message.
TEST(CaseConversion, CaseModeNoneLeavesLinesAlone) {
  auto result = testing_util::reindent(settings_from("<INDENT>,IF"), {{"if \"x", "y"}});
  EXPECT_EQ(result.lines, (std::vector<std::string>{"if \"x", "···y"}));
  EXPECT_TRUE(result.diagnostics.empty());
}

TEST(CaseConversion, StructureMessageComesBeforeTheQuoteMessage) {
  // Closers match openers by position: WEND, entry 1, closes WHILE, but the open structure is IF,
  // entry 0, so the second line raises both messages.
  ControlSettings settings = settings_from("<INDENT>,IF,WHILE,<OUTDENT>,END IF,WEND,<UPPER>");
  auto result = testing_util::reindent(settings, {{"if a", "wend \"x"}});
  EXPECT_EQ(result.lines, (std::vector<std::string>{"IF A", "WEND \"x"}));
  EXPECT_EQ(result.diagnostics,
            (std::vector<std::string>{"Expecting WEND... missing IF structure in line  1",
                                      "Unbalanced Quotes in line  2"}));
}

}  // namespace
}  // namespace colvane
