/*
 * Runs small control files and source lines through the statement engine and checks the lines
 * written and the messages given. Most tests build settings from control text, often kBasic or
 * kPascal with entries appended, and hand whole files to the helpers; within one call, structures
 * left open in one file can be closed in the next. The test of padded lines calls indent_line
 * itself on a fresh state, and the test of packed answers uses no settings, only packed_line and
 * its readers. Where two ways through the engine must agree, their results are compared with each
 * other rather than with lines written out here.
 */
#include "engine/statement_engine.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"

// Expected lines show each leading blank as "·".
namespace colvane {
namespace {

using testing_util::reindent;
using testing_util::settings_from;
using Lines = std::vector<std::string>;

// One file run under one control text. The members are filled by position in the table, so their
// order here must stay that of the entries.
struct Case {
  const char* name;
  std::string control;
  Lines input;
  Lines output;
  // Compared whole and in order, so an empty list demands that the run reports nothing. The
  // spacing counts too: a line number of one digit has two spaces before it.
  Lines diagnostics;
};

// Openers and closers pair by position: IF * THEN with END IF, FOR with NEXT, and so on to SELECT
// CASE with END SELECT, so an entry put into one list needs its partner at the same place in the
// other. IF * THEN has no star at its end and so must reach the end of its statement: "IF a THEN"
// opens, "IF a THEN b = 1" does not. The text ends in a comma so that a case can append its next
// keyword directly.
const std::string kBasic =
    "<WORDS>,<PATTERNS>,<WORDCHARS>,\"$%\",<SEPARATOR>,:,<INDENT>,IF * THEN,FOR,DO,SUB,"
    "SELECT CASE,<OUTDENT>,END IF,NEXT,LOOP,END SUB,END SELECT,<INOUTDENT>,ELSE,<COMMENT>,REM,"
    "',<INLINECOMM>,',<TABS>,2,";
// Four openers share the closer END, which is listed four times to keep the positions paired;
// <SHARECLOSE> lets one END close whichever of them is open. The stars at both ends may stand for
// nothing, so "begin" alone opens as "if a then begin" does, and "end else begin" matches a closer
// and an opener at once. <ONELINE> keeps "begin x := 1 end;" from changing the level. The input is
// in small letters and the entries in capitals, so these cases also rest on matching that ignores
// case.
const std::string kPascal =
    "<WORDS>,<PATTERNS>,<SHARECLOSE>,<SEPARATOR>,;,<BLOCK>,{,},(*,*),<INDENT>,* BEGIN *,"
    "* CASE * OF *,* = RECORD *,* = OBJECT *,<OUTDENT>,* END *,* END *,* END *,* END *,<ONELINE>,* "
    "BEGIN * END *,"
    "<FINAL>,END.,<COMMENT>,{,(*,<TABS>,2,";

// Each case shows one rule at work, with just enough lines after the one in question to prove what
// it left open: a trailing "y" at column 1 shows that nothing did. A step is two blanks where the
// control text says <TABS>,2, and three where it has no <TABS>.
TEST(StatementEngine, Capabilities) {
  // Groups past those whose entries have a bit of their own share one bit.
  std::string many_groups = kBasic;
  // Makes the groups K0 to K29. K27 is the twenty-eighth and K28 the twenty-ninth, so they stand
  // on either side of the limit, and the CASE group that the case appends is the thirty-first. K28
  // and CASE therefore both lie past it and must still be told apart: "K28 b" opens a level inside
  // "CASE 2" instead of replacing it, while "K27 c" does replace "K27 a" and returns to column 1.
  for (int g = 0; g < 30; ++g) many_groups += "<SIBLING>,K" + std::to_string(g) + ",";
  const std::vector<Case> cases = {
      {"a one-line IF opens nothing",
       kBasic,
       {"IF a THEN b = 1", "x", "IF a THEN", "y", "END IF"},
       {"IF a THEN b = 1", "x", "IF a THEN", "··y", "END IF"},
       {}},
      {"whole words: names that begin with a keyword open nothing",
       kBasic,
       {"DOne = 1", "FORMA$ = \"x\"", "IFFY = 2", "x"},
       {"DOne = 1", "FORMA$ = \"x\"", "IFFY = 2", "x"},
       {}},
      {"an entry of one byte, and one whose blank the statement leaves out",
       "<SEPARATOR>,;,<INDENT>,B,A B,<OUTDENT>,E,F,<TABS>,2,",
       {"B", "x", "E", "AB", "y", "F; Ex", "z"},
       {"B", "··x", "E", "AB", "··y", "F; Ex", "z"},
       {"E without B in line  6"}},
      {"statements after the separator open and close",
       kBasic,
       {"FOR i = 1 TO 7: x = i: NEXT", "DO: LOOP", "FOR j = 1 TO 2: y", "z: NEXT"},
       {"FOR i = 1 TO 7: x = i: NEXT", "DO: LOOP", "FOR j = 1 TO 2: y", "··z: NEXT"},
       {}},
      {"the line stands where its first statement puts it",
       kBasic,
       {"IF a THEN", "x = 1: END IF", "y"},
       {"IF a THEN", "··x = 1: END IF", "y"},
       {}},
      {"a separator inside quotes, brackets or a comment does not cut",
       kBasic,
       {"PRINT \"a: NEXT\"", "x = f(1: NEXT)", "y = 1 ' : NEXT", "z"},
       {"PRINT \"a: NEXT\"", "x = f(1: NEXT)", "y = 1 ' : NEXT", "z"},
       {}},
      {"a one-line IF takes the rest of its line",
       kBasic + "<TAKESLINE>,IF * THEN @*,ELSE @*",
       {"FOR j = 1 TO 2", "IF a THEN FOR i = 1 TO 7: NEXT", "IF b THEN", "x",
        "ELSE FOR i = 1 TO 2: NEXT", "END IF", "NEXT"},
       {"FOR j = 1 TO 2", "··IF a THEN FOR i = 1 TO 7: NEXT", "··IF b THEN", "····x",
        "··ELSE FOR i = 1 TO 2: NEXT", "··END IF", "NEXT"},
       {}},
      {"a statement after a hanging one stands a step deeper",
       kPascal + "<HANGING>,* THEN,ELSE",
       {"if a then", "if b then", "x;", "y;", "if c then", "begin", "z;", "end", "else", "w;"},
       {"if a then", "··if b then", "····x;", "y;", "if c then", "begin", "··z;", "end", "else",
        "··w;"},
       {}},
      {"a comment statement ends the code",
       kBasic,
       {"FOR i = 1 TO 2: REM : NEXT", "x", "NEXT"},
       {"FOR i = 1 TO 2: REM : NEXT", "··x", "NEXT"},
       {}},
      {"an opener at the end of a line; end else begin closes and opens",
       kPascal,
       {"if a then begin", "x;", "end else begin", "y;", "end;"},
       {"if a then begin", "··x;", "end else begin", "··y;", "end;"},
       {}},
      {"begin and end on one line change nothing",
       kPascal,
       {"begin x := 1 end;", "y;"},
       {"begin x := 1 end;", "y;"},
       {}},
      {"a statement holding two structure words opens and closes for each",
       kPascal + "<CUTBEFORE>,BEGIN,END,",
       {"begin", "begin if a then begin b; c end; d end;", "x;", "end;"},
       {"begin", "··begin if a then begin b; c end; d end;", "··x;", "end;"},
       {}},
      {"one closer for several openers",
       kPascal,
       {"case c of", "1: x;", "end;", "T = record", "a: integer;", "end;"},
       {"case c of", "··1: x;", "end;", "T = record", "··a: integer;", "end;"},
       {}},
      {"block comment lines keep their text and hide keywords",
       kPascal,
       {"begin", "  { begin", "      end", "   }  x;", "end;"},
       {"begin", "··{ begin", "······end", "···}  x;", "end;"},
       {}},
      {"a closer in small letters ends a block comment, and the code after it counts",
       kBasic + "<BLOCK>,NOTE,ENDNOTE,",
       {"note", "  stays as it is", "  endnote for i = 1 to 2", "x", "next"},
       {"note", "··stays as it is", "··endnote for i = 1 to 2", "··x", "next"},
       {}},
      {"a final statement with nothing open closes nothing",
       kPascal,
       {"x;", "end."},
       {"x;", "end."},
       {}},
      {"a missing closer is reported at its opener",
       kPascal,
       {"begin", "if a then begin", "x;", "end."},
       {"begin", "··if a then begin", "····x;", "end."},
       {"Expecting END... missing BEGIN structure in line  1"}},
      {"a closer too many leaves the structures open",
       kBasic,
       {"FOR i = 1 TO 2", "END IF", "x", "NEXT"},
       {"FOR i = 1 TO 2", "··END IF", "··x", "NEXT"},
       {"END IF without IF THEN in line  2"}},
      {"a closer finds its opener below an unclosed one",
       kBasic,
       {"SUB a", "IF b THEN", "x", "END SUB", "y"},
       {"SUB a", "··IF b THEN", "····x", "END SUB", "y"},
       {"Expecting END SUB... missing IF THEN structure in line  2"}},
      {"siblings under their parent",
       kBasic + "<SIBLING>,CASE,<UNDER>,SELECT CASE",
       {"SELECT CASE k", "CASE 1", "x", "CASE ELSE", "y", "END SELECT", "CASE 2"},
       {"SELECT CASE k", "··CASE 1", "····x", "··CASE ELSE", "····y", "END SELECT", "CASE 2"},
       {}},
      {"siblings of groups past the first twenty-eight, and among them",
       many_groups + "<SIBLING>,CASE,<UNDER>,SELECT CASE",
       {"K27 a", "SELECT CASE k", "CASE 1", "x", "CASE 2", "K28 b", "y", "END SELECT", "K27 c"},
       {"K27 a", "··SELECT CASE k", "····CASE 1", "······x", "····CASE 2", "······K28 b",
        "········y", "··END SELECT", "K27 c"},
       {}},
      {"a sibling does nothing inside a structure it is not under",
       kBasic + "<SIBLING>,CASE,<NOTUNDER>,FOR",
       {"FOR i = 1 TO 2", "CASE 1", "x", "NEXT", "CASE 2", "y"},
       {"FOR i = 1 TO 2", "··CASE 1", "··x", "NEXT", "CASE 2", "··y"},
       {}},
      {"a sibling closes what stands open above its parent",
       kBasic + "<SIBLING>,CASE,<UNDER>,SELECT CASE",
       {"SELECT CASE k", "IF a THEN", "CASE 1", "x", "END SELECT"},
       {"SELECT CASE k", "··IF a THEN", "··CASE 1", "····x", "END SELECT"},
       {"Expecting END IF... missing IF THEN structure in line  2"}},
      {"a header level adds no indentation and ends the one before",
       kBasic + "<HEADER>,FUNCTION,PROCEDURE",
       {"FUNCTION a", "FOR i = 1 TO 2", "x", "PROCEDURE b", "y"},
       {"FUNCTION a", "FOR i = 1 TO 2", "··x", "PROCEDURE b", "y"},
       {"Expecting NEXT... missing FOR structure in line  2"}},
      {"a sibling group without parents nests its levels",
       kBasic + "<SIBLING>,FUNCTION",
       {"FUNCTION a", "x", "FUNCTION b", "y"},
       {"FUNCTION a", "··x", "FUNCTION b", "··y"},
       {}},
      {"siblings ended by another statement",
       kPascal + "<SIBLING>,VAR,TYPE,<ENDEDBY>,* BEGIN *",
       {"var", "a: integer;", "type", "t = integer;", "begin", "x;", "end;"},
       {"var", "··a: integer;", "type", "··t = integer;", "begin", "··x;", "end;"},
       {}},
      {"siblings not under a structure",
       kPascal + "<HEADER>,PROCEDURE,<NOTUNDER>,* = OBJECT *",
       {"procedure a;", "t = object", "procedure b;", "end;", "procedure c;"},
       {"procedure a;", "t = object", "··procedure b;", "end;", "procedure c;"},
       {}},
      {"a label pattern stands at column 1, CASE 8: does not",
       kBasic + "<FLUSHLEFT>,@:,<SIBLING>,CASE,<UNDER>,SELECT CASE",
       {"FOR i = 1 TO 2", "again:", "SELECT CASE i", "CASE 8:", "x", "END SELECT", "NEXT"},
       {"FOR i = 1 TO 2", "again:", "··SELECT CASE i", "····CASE 8:", "······x", "··END SELECT",
        "NEXT"},
       {}},
      {"continuation lines stand one step deeper and are not scanned",
       "<WORDS>,<CONTINUE>,;,<INDENT>,IF,<OUTDENT>,ENDIF,<TABS>,2",
       {"IF a .AND. ;", "IF b", "x", "ENDIF"},
       {"IF a .AND. ;", "····IF b", "··x", "ENDIF"},
       {}},
      {"a hanging statement that the glance finds alone",
       "<WORDS>,<PATTERNS>,<INDENT>,FOR,<OUTDENT>,NEXT,<HANGING>,* THEN,<TABS>,2",
       {"FOR i", "IF a THEN", "x", "y", "NEXT"},
       {"FOR i", "··IF a THEN", "····x", "··y", "NEXT"},
       {}},
      {"tab stops: leading tabs are indentation",
       "<TABSTOP>,8,<INDENT>,IF,<OUTDENT>,END IF",
       {"\tIF a", "\t\tx", " \tEND IF"},
       {"IF a", "···x", "END IF"},
       {}},
      {"tab stops: indentations longer than one reading of 32 bytes",
       "<TABSTOP>,8,<INDENT>,IF,<OUTDENT>,END IF",
       {std::string(40, ' ') + "\tIF a", std::string(33, '\t') + "x",
        std::string(31, ' ') + "\t END IF", std::string(70, ' ') + "\t", "\t \t"},
       {"IF a", "···x", "END IF", "", ""},
       {}},
      {"without tab stops a tab after blanks is text",
       "<WORDS>,<INDENT>,IF,<OUTDENT>,END IF",
       {"IF a", std::string(35, ' ') + "\tx", "  \t", "END IF"},
       {"IF a", "···\tx", "···\t", "END IF"},
       {}},
      {"comments keep their column",
       "<COMMENTKEEP>,<INDENT>,IF,<OUTDENT>,END IF,<COMMENT>,REM",
       {"IF a", "     REM here", "END IF"},
       {"IF a", "·····REM here", "END IF"},
       {}},
      {"comments take the column of the next code line, blank lines between stay empty",
       "<COMMENTNEXT>,<INDENT>,IF,<OUTDENT>,END IF,<COMMENT>,REM,<TABS>,2",
       {"IF a", "REM about x", "  ", "      REM more", "x", "  REM before END IF", "END IF",
        "IF b", "y", "REM at the end: the level in force"},
       {"IF a", "··REM about x", "", "··REM more", "··x", "REM before END IF", "END IF", "IF b",
        "··y", "··REM at the end: the level in force"},
       {"Expecting END IF... missing IF structure in line  8"}},
      {"held comments indented further than a byte counts",
       "<COMMENTNEXT>,<INDENT>,IF,<OUTDENT>,END IF,<COMMENT>,REM,<TABS>,2",
       {"IF a", std::string(253, ' ') + "REM a", std::string(254, ' ') + "REM b",
        std::string(300, ' ') + "REM c", "x", "END IF"},
       {"IF a", "··REM a", "··REM b", "··REM c", "··x", "END IF"},
       {}},
      {"a block comment after a comment line waits with it and keeps its lines",
       kPascal + "<COMMENTNEXT>",
       {"begin", "{ a palette:", "    0 1 2", "  }", "x;", "end;"},
       {"begin", "··{ a palette:", "····0 1 2", "··}", "··x;", "end;"},
       {}},
      {"comments keep their column before they take the next line's",
       "<COMMENTKEEP>,<COMMENTNEXT>,<INDENT>,IF,<OUTDENT>,END IF,<COMMENT>,REM",
       {"IF a", "     REM here", "x", "END IF"},
       {"IF a", "·····REM here", "···x", "END IF"},
       {}},
      {"a held comment's messages come before those of the line after it",
       "<COMMENTNEXT>,<UPPER>,<INDENT>,FOR,IF,<OUTDENT>,NEXT,END IF,<COMMENT>,REM,<TABS>,2",
       {"for i", "rem it's", "end if", "next", "rem don't"},
       {"FOR I", "··REM IT's", "··END IF", "NEXT", "rem don't"},
       {"Unbalanced Quotes in line  2", "END IF without IF in line  3"}},
      {"a line number stays at column 1 and the rest is scanned",
       "<LINENUMBERS>,<INDENT>,FOR,<OUTDENT>,NEXT",
       {"10 FOR i = 1 TO 2", "20 x", "30 NEXT", "y"},
       {"10 FOR i = 1 TO 2", "20 x", "30 NEXT", "y"},
       {}},
      {"blanks between words do not matter",
       "<WORDS>,<INDENT>,DO WHILE,<OUTDENT>,ENDDO",
       {"DO  WHILE x", "y", "ENDDO"},
       {"DO  WHILE x", "···y", "ENDDO"},
       {}},
  };
  for (const Case& c : cases) {
    // Names the case in a failure's message, since the checks below are the same two lines for the
    // whole table.
    SCOPED_TRACE(c.name);
    // The outer braces make the case's lines a list of one file. The flag is given by the calls
    // here whose messages are checked; the messages expected include structures still open at the
    // end of the run.
    auto result = reindent(settings_from(c.control), {c.input}, true);
    EXPECT_EQ(result.lines, c.output);
    // Sibling and header levels left open at the end are not among the messages: a file that ends
    // inside "CASE 2" or "PROCEDURE b" expects none for it, unlike one that ends inside an IF.
    EXPECT_EQ(result.diagnostics, c.diagnostics);
  }
}

// Sibling levels end with their file; other structures still carry over.
TEST(StatementEngine, SiblingLevelsEndWithTheirFile) {
  ControlSettings settings = settings_from(kBasic + "<SIBLING>,FUNCTION,<OUTDENT>,<INDENT>");
  // The first file ends with two levels open, the FUNCTION sibling and the FOR. Two files are
  // needed here, as the end of the first is what must remove the one and keep the other.
  auto result = reindent(settings, {{"FUNCTION a", "FOR i = 1 TO 2"}, {"x", "NEXT", "y"}}, true);
  // In the second file x stands at column 1 although the FOR is still open, because a line's width
  // counts the structures of its own file and this FOR belongs to the one before.
  EXPECT_EQ(result.lines, (Lines{"FUNCTION a", "··FOR i = 1 TO 2", "x", "NEXT", "y"}));
  // An empty list shows both halves of the rule: NEXT found the FOR carried over, or it would be
  // reported as a closer without its opener, and the FUNCTION level went without a message.
  EXPECT_TRUE(result.diagnostics.empty());
}

// A padded line's indentation is read in whole blocks past its end: every
// length about a block's edge, of blanks and tabs, with or without text and
// tab stops, is written as the same line unpadded is, though the padding is
// blanks and tabs too.
TEST(StatementEngine, IndentationReadInBlocksEndsWithTheLine) {
  // Both meanings of a tab are tried. With tab stops it is part of the indentation; without them
  // the first tab after blanks begins the text, so the indentation ends in the middle of a block.
  for (const std::string& control : {kBasic, kBasic + "<TABSTOP>,4,"}) {
    const ControlSettings settings = settings_from(control + "<INDENT>,FOR,");
    // The lengths sit just below, on and just above multiples of 16 and 32, where a read in blocks
    // either ends exactly with the line or runs over into the padding.
    for (std::size_t length : std::vector<std::size_t>{0, 1, 15, 16, 17, 31, 32, 33, 47, 63, 64, 96}) {
      // The empty text makes lines of blanks and tabs alone, whose end nothing but the length
      // marks. The text that begins with a tab lengthens the indentation under tab stops and is an
      // opener, so its keyword must be found after it.
      for (const std::string text : {"", "x = 1", "\tFOR i"}) {
        std::string line;
        // Puts a tab at offsets 3, 8, 13 and so on. A line of length 16 thus has three tabs, and
        // one of length 1 has none.
        for (std::size_t k = 0; k < length; ++k) line += k % 5 == 3 ? '\t' : ' ';
        line += text;
        auto written = [&](bool padded) {
          std::string given = line;
          // The byte right after the line is a tab, then come two blanks, and so on. Padding of
          // letters would stop an overlong read by itself; this padding would be taken as more
          // indentation and change the result.
          for (std::size_t k = 0; k < kLinePadding; ++k) given += k % 3 == 0 ? '\t' : ' ';
          IndentState state;
          // The flag is all that differs between the two runs: the padding is there in both, but
          // only here is the engine told that it may read it.
          state.padded_lines = padded;
          StructureStack stack;
          Diagnostics diagnostics;
          // The view is cut to the line's own length, so the padding lies in the same string just
          // past the view's end. State and stack are new for each call, which keeps one line's
          // openers from moving the next.
          const IndentedLine out = indent_line(state, settings, stack, diagnostics,
                                               std::string_view(given).substr(0, line.size()));
          // Builds a string of its own because out.text is only a view, which may point into
          // `given`, and that string ends with this call.
          return std::string(out.blanks, ' ') + std::string(out.text);
        };
        EXPECT_EQ(written(true), written(false)) << control << " " << length << " " << text;
      }
    }
  }
}

// The statement engine's shortcut writes each line as the general way
// does, and takes the lines it is aimed at, in a state that nothing
// continues, hangs or converts: code that opens, closes, continues and
// hangs nothing and blank lines, left as they are; comment lines, held or
// placed; other code (structures, cut bytes, cutting words, the line after
// one that hangs), cut and applied. Around them stand the lines it leaves
// to the general way, each of them once: the first line of a file, blank
// lines among held ones, continued lines, block comments, flush-left and
// numbered lines, offdent and ondent lines, case conversion, indentations
// past the 64 bytes read at once.
TEST(StatementEngine, TheShortcutWritesLinesAsTheGeneralWayDoes) {
  // Nearly every capability at once, so that a line of plain code has to pass all their tests
  // before the shortcut may take it. <COMMENTNEXT> makes comment lines wait for the next code
  // line, and <HANGING> with * THEN makes the line after "IF a THEN" depend on the one before.
  const std::string full =
      "<WORDS>,<PATTERNS>,<WORDCHARS>,\"_$%&!#.\",<SEPARATOR>,:,<TABSTOP>,8,<CONTINUE>,\" _\","
      "<BLOCK>,{{,}},<INDENT>,SUB,FOR,WHILE,SELECT CASE,IF,<OUTDENT>,END SUB,NEXT,WEND,"
      "END SELECT,END IF,<INOUTDENT>,ELSE,CASE,<COMMENT>,REM,',<INLINECOMM>,',<TABS>,3,"
      "<ONELINE>,IF * THEN * END IF,<FLUSHLEFT>,@:,<COMMENTNEXT>,<LINENUMBERS>,<CUTBEFORE>,"
      "FOR,WHILE,<TAKESLINE>,IF * THEN @*,<HANGING>,* THEN,";
  // The small counterpart: without a separator, patterns or tab stops. Cases append the one
  // capability they are about, so a change in the count of lines taken can be put down to it.
  const std::string plain_words = "<WORDS>,<INDENT>,FOR,<OUTDENT>,NEXT,<COMMENT>,REM,<TABS>,2,";
  // 74 bytes, so that the text alone, without any indentation, runs past the 64 bytes read at
  // once.
  const std::string long_text = "x = " + std::string(70, 'a');
  struct Shortcut {
    const char* name;
    std::string control;
    // One list for each file. Structures carry over from one to the next, but each file has a
    // first line of its own, which goes the general way.
    std::vector<Lines> files;
    std::uint64_t taken;  // lines the shortcut takes
  };
  // The counts are the lines of all files less those left to the general way. "SUB a" to "END SUB"
  // is seven lines less the first, so 6. In the case of held comments, eight lines lose the first
  // and the blank line that follows the held "' b", so 6; the blank line after "x = 1" is taken,
  // as nothing is held there. The last case has nine lines in two files and loses the first of
  // each, so 7. Under <UPPER> none is taken.
  const std::vector<Shortcut> cases = {
      {"code and blank lines under structures",
       full,
       {{"SUB a", "x = 1", "  PRINT y ' a note", "", "   \t ", "\tz(1) = \"s\"", "END SUB"}},
       6},
      {"structures, cut bytes and cutting words",
       full,
       {{"FOR i = 1 TO 2", "x = 1: y = 2", "PRINT \"FOR WHILE\"", "p = {{ c }} 1",
         "f = for + while", "NEXT", "v = 1"}},
       6},
      {"comment lines, the lines held with them and the code after them",
       full,
       {{"FOR i", "REM a", "x = 1", "", "' b", "", "y = 2", "NEXT"}},
       6},
      {"comment lines that the glance leaves to the cut, and code after them",
       full,
       {{"FOR i", "x = 1", "REM a: b", "NEXT", "FOR j", "' c \"d\" : e", "NEXT",
         "REMARK = 1: y = 2"}},
       7},
      {"code that begins as a comment entry does, and comment entries of one byte",
       plain_words + "<COMMENT>,X,',<INLINECOMM>,',",
       {{"FOR i", "REMARK = 1", "Rem x", "XY = 1", "X y", "x", "'z", "FOR j", "NEXT", "NEXT"}},
       9},
      {"comment lines given back by a structure line, and the shortcut again after them",
       full,
       {{"FOR i", "REM a", "' b", "FOR j", "x = 1", "NEXT", "REM c", "", "NEXT", "y"}},
       8},
      {"a continued line and the one after it",
       full,
       {{"FOR i", "x = 1 _", "y", "z", "NEXT"}},
       3},
      {"the line after one that hangs, cut and applied",
       full,
       {{"FOR i", "IF a THEN", "x = 1", "y = 2", "IF b THEN", "", "' c", "z = 1", "ON k THEN",
         "w = 1", "NEXT"}},
       10},
      {"block comments",
       full,
       {{"FOR i", "{{ a", "x = 1", "}}", "y = 1", "NEXT"}},
       3},
      {"flush-left and numbered lines",
       "<WORDS>,<PATTERNS>,<INDENT>,FOR,<OUTDENT>,NEXT,<FLUSHLEFT>,@:,<LINENUMBERS>,<TABS>,2,",
       {{"FOR i", "lbl:", "x = 1", "10 y = 2", "20", "z = 3 :", "NEXT"}},
       2},
      {"offdent and ondent lines",
       plain_words + "<OFFDENT>,OFF,<ONDENT>,ON,",
       {{"FOR i", "x", "OFF", "y", "ON", "z", "NEXT"}},
       3},
      {"case conversion",
       plain_words + "<UPPER>,",
       {{"FOR i", "x = 1", "NEXT"}},
       0},
      {"tabs that are no indentation",
       plain_words,
       {{"FOR i", "\tx = 1", "  \t", "NEXT"}},
       3},
      {"long lines and long indentations",
       full,
       {{"FOR i", long_text, std::string(40, ' ') + long_text, std::string(63, ' ') + "x",
         std::string(64, ' ') + "x", std::string(64, ' '), std::string(90, ' ') + "x",
         std::string(70, '\t') + long_text, long_text + "' " + long_text, "NEXT"}},
       6},
      {"a closer too many, and structures carried from file to file",
       full,
       {{"NEXT", "x = 1", "FOR i", "FOR j", "y = 1"}, {"NEXT", "NEXT", "NEXT", "z = 1"}},
       7},
  };
  for (const Shortcut& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlSettings settings = settings_from(c.control);
    std::uint64_t taken = 0;
    // The run that counts. `taken` starts at 0 for each case, so the counts of different cases
    // never add up.
    const auto shortcut = testing_util::reindent_as(true, settings, c.files, true, true, &taken);
    // Differs from the run above only in its fifth argument and in leaving out the count, so any
    // difference in the results comes from the shortcut itself.
    EXPECT_EQ(shortcut, testing_util::reindent_as(true, settings, c.files, true, false));
    EXPECT_EQ(shortcut, testing_util::reindent_as(false, settings, c.files, true));
    // Without this count the comparisons above would also hold if the shortcut took no line at
    // all. A change to which lines it accepts shows up here even when the output stays the same,
    // and then the numbers in the table have to be gone over.
    EXPECT_EQ(taken, c.taken);
  }
}

// A line's answer in two words tells what its record tells: blanks, text
// and whether it is held, within the form and past it (then kept aside).
TEST(StatementEngine, TheAnswerInTwoWordsTellsTheRecord) {
  static const char kText[] = "PRINT x";
  struct Answer {
    const char* name;
    std::size_t blanks;
    std::size_t size;
    bool held;
    // False for a held line too, even one that fits the form: bit 63 marks it as held, and
    // plain_line looks at that bit alone.
    bool plain;  // told by its two words alone
  };
  // Three blanks and seven bytes pack to 3 * 2^32 + 7, which is 12884901895. Blanks of 2^31 would
  // run into bit 63 and look like a held line, so they must go the wide way. Lengths stop at 2^31
  // - 1 as well, which leaves bit 31 clear in every packed form; that is why none of them can
  // equal kWideForm, whose bits are all set. The shift by 40 needs a std::size_t of 64 bits.
  const std::vector<Answer> cases = {
      {"a line", 3, 7, false, true},
      {"no blanks and no text", 0, 0, false, true},
      {"the most blanks and text that the form holds", kMostPackedSize, kMostPackedSize, false,
       true},
      {"blanks past them", kMostPackedSize + 1, 7, false, false},
      {"text past them", 0, kMostPackedSize + 1, false, false},
      {"a line held", 0, 0, true, false},
      {"a line held and placed at once", 4, 7, true, false},
      {"a line held, with blanks past the form", std::size_t{1} << 40, 7, true, false},
  };
  for (const Answer& c : cases) {
    SCOPED_TRACE(c.name);
    IndentedLine out;
    out.blanks = c.blanks;
    // (The text's bytes past the first are never read here.)
    out.text = std::string_view(kText, c.size);
    out.held = c.held;
    // A wide answer is kept in one place until the next, so nothing may pack another line between
    // this call and the unpacking below.
    const StatementLine answer = packed_line(out);
    EXPECT_EQ(plain_line(answer), c.plain);
    // written_blanks and written_text have a meaning for plain answers only. On a wide one they
    // would read the set bits of kWideForm as sizes.
    if (c.plain) {
      EXPECT_EQ(written_blanks(answer), c.blanks);
      // Compares the address and not the contents: the answer must point at the same text, and a
      // comparison of contents would read far past the seven letters of kText in the cases with
      // huge sizes.
      EXPECT_EQ(written_text(answer).data(), kText);
      EXPECT_EQ(written_text(answer).size(), c.size);
    }
    // Plain answers are unpacked inline and the others by unpacked_line, so the table takes both
    // ways through this one call.
    const IndentedLine back = unpacked(answer);
    EXPECT_EQ(back.blanks, c.blanks);
    EXPECT_EQ(back.text.data(), kText);
    EXPECT_EQ(back.text.size(), c.size);
    // The inline way never sets `held`, so for plain answers this also checks that a new
    // IndentedLine starts out as not held.
    EXPECT_EQ(back.held, c.held);
  }
}

TEST(StatementEngine, OldControlFilesUseNoCapability) {
  // The star in IF * THEN and the one in (* must not count as patterns here: a star alone does not
  // turn the capabilities on, only a keyword does.
  EXPECT_FALSE(uses_capabilities(settings_from("<INDENT>,IF * THEN,<COMMENT>,*,(*,<UPPER>")));
  // Each keyword is tried alone and with no entries after it, so naming it is enough to switch the
  // engine, even where its list is empty.
  for (const char* keyword :
       {"<WORDS>",   "<PATTERNS>",    "<SHARECLOSE>",  "<SEPARATOR>", "<SIBLING>",  "<HEADER>",
        "<BLOCK>",   "<TABSTOP>",     "<VARIANT>",     "<FLUSHLEFT>", "<CONTINUE>", "<ONELINE>",
        "<FINAL>",   "<COMMENTKEEP>", "<LINENUMBERS>", "<TAKESLINE>", "<BODY>",     "<UNDER>",
        "<ENDEDBY>", "<NOTUNDER>",    "<WORDCHARS>",   "<CUTBEFORE>", "<COMMENTNEXT>"}) {
    SCOPED_TRACE(keyword);
    EXPECT_TRUE(uses_capabilities(settings_from(std::string("<INDENT>,IF,") + keyword)));
  }
}

// Without <PATTERNS> a star is an ordinary character of an entry.
TEST(StatementEngine, StarIsTextWithoutPatterns) {
  ControlSettings settings = settings_from("<WORDS>,<INDENT>,IF * THEN,<OUTDENT>,END IF");
  auto result = reindent(settings, {{"IF * THEN", "x", "END IF", "IF a THEN", "y"}});
  // "IF * THEN" opens because the line holds that very star. "IF a THEN" does not match, so y
  // stays at column 1; with <PATTERNS> it would stand a step deeper.
  EXPECT_EQ(result.lines, (Lines{"IF * THEN", "···x", "END IF", "IF a THEN", "y"}));
}

// A closer listed twice pairs only by its first position unless
// <SHARECLOSE> says otherwise.
TEST(StatementEngine, SharedClosersOnlyWhenAskedFor) {
  const std::string lists = "<WORDS>,<INDENT>,BEGIN,CASE,<OUTDENT>,END,END";
  // Here END belongs to BEGIN alone, the first position it is listed at, so it cannot close the
  // CASE.
  auto plain = reindent(settings_from(lists), {{"CASE x", "END"}}, true);
  EXPECT_EQ(plain.diagnostics, (Lines{"END without BEGIN in line  2",
                                      "Expecting END... missing CASE structure in line  1"}));
  // The same lists and lines with the keyword added: END now closes the CASE and both messages go.
  auto shared = reindent(settings_from(lists + ",<SHARECLOSE>"), {{"CASE x", "END"}}, true);
  EXPECT_TRUE(shared.diagnostics.empty());
}

}  // namespace
}  // namespace colvane
