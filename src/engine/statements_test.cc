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
// Words that cut and endings that hang, one of them not a word.
const std::string kBasicCut =
    kBasic + "<CUTBEFORE>,FOR,WHILE,+X,<HANGING>,* THEN,* DO,<TAKESLINE>,IF * THEN @*,";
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

// Whether an entry of the structure sets fits `statement`, as the plain
// matcher finds.
bool fits_a_structure(const Capabilities& caps, const std::string& statement) {
  std::vector<const EntrySet*> sets = {&caps.indent, &caps.outdent, &caps.in_out, &caps.one_line,
                                       &caps.final};
  for (const SiblingGroup& group : caps.siblings) {
    sets.push_back(&group.openers);
    sets.push_back(&group.enders);
  }
  for (const EntrySet* set : sets) {
    if (reference::first_pattern_fit(caps, *set, statement) >= 0) return true;
  }
  return false;
}

bool same_glance(const CodeGlance& a, const CodeGlance& b) {
  return a.cut == b.cut && a.empty == b.empty && a.first == b.first && a.second == b.second &&
         a.second_known == b.second_known && a.third == b.third &&
         a.third_known == b.third_known && a.last == b.last;
}

// A glance at `code` behind indentations of blanks and tabs, read from the
// line's first byte, each way: the indentation as the engine counts it
// (blanks, and tabs under tab stops), the text after it without its
// trailing blanks and tabs, and of that text what glance_at tells, with and
// without its last byte. Some indentations reach past the 64 bytes read at
// once, or fill them.
void expect_line_glance_agrees(const ControlSettings& settings, const std::string& code,
                               const std::vector<GlanceWay>& ways) {
  const Capabilities& caps = settings.capabilities;
  for (const std::string& indentation :
       {std::string(), std::string(" "), std::string("\t  \t"), std::string(13, ' '),
        std::string(40, ' ') + "\t", std::string(63, ' '), std::string(64, '\t'),
        std::string(70, ' ')}) {
    const std::string line = indentation + code;
    std::string padded = line;
    for (int k = 0; k < 8; ++k) padded += ":;{}/*(\"'&Be F+w\t ";
    const std::size_t found = line.find_first_not_of(caps.tab_stop > 0 ? " \t" : " ");
    const std::size_t lead = found == std::string::npos ? line.size() : found;
    const std::string_view text = std::string_view(line).substr(lead);
    for (bool want_last : {true, false}) {
      CodeGlance expected;
      glance_at(caps, settings.inline_marker, text, false, want_last, expected, GlanceWay::bytes);
      for (GlanceWay way : ways) {
        LineGlance seen;
        const std::string_view given = std::string_view(padded).substr(0, line.size());
        if (!glance_at_line(caps, settings.inline_marker, given, want_last, seen, way)) {
          // (Only an indentation of 64 bytes or more, in a longer line.)
          ASSERT_TRUE(lead >= 64 && line.size() > 64) << static_cast<int>(way) << " " << line;
          continue;
        }
        ASSERT_EQ(seen.lead, lead) << static_cast<int>(way) << " " << line;
        const std::size_t last = text.find_last_not_of(" \t");
        ASSERT_EQ(seen.trimmed, last == std::string_view::npos ? 0 : last + 1)
            << static_cast<int>(way) << " " << line;
        ASSERT_EQ(seen.glanced, !text.empty()) << static_cast<int>(way) << " " << line;
        if (seen.glanced) {
          ASSERT_TRUE(same_glance(seen.code, expected))
              << static_cast<int>(way) << " " << want_last << " " << line;
        }
      }
    }
  }
}

// What a glance at `code` tells, checked against its statements as the
// plain cutter makes them, read from the line alone and from a padded line
// whose padding holds every byte that could cut.
void expect_glance_agrees(const ControlSettings& settings, const std::string& code,
                          const Statements& statements) {
  const Capabilities& caps = settings.capabilities;
  if (!caps.glance) return;
  std::string padded = code;
  for (int k = 0; k < 8; ++k) padded += ":;{}/*(\"'&Be F+w";
  std::vector<GlanceWay> ways = {GlanceWay::bytes};
  if (widest_glance_way() != GlanceWay::bytes) ways.push_back(GlanceWay::vectors16);
  if (widest_glance_way() == GlanceWay::vectors32) ways.push_back(GlanceWay::vectors32);
  CodeGlance plain;
  glance_at(caps, settings.inline_marker, code, false, true, plain, GlanceWay::bytes);
  expect_line_glance_agrees(settings, code, ways);
  for (bool use_padding : {false, true}) {
    const std::string_view line = use_padding ? std::string_view(padded).substr(0, code.size())
                                              : std::string_view(code);
    // Every way tells the same as the plain one, with and without padding.
    for (GlanceWay way : ways) {
      CodeGlance seen;
      glance_at(caps, settings.inline_marker, line, use_padding, true, seen, way);
      ASSERT_TRUE(same_glance(seen, plain))
          << static_cast<int>(way) << " " << use_padding << " " << code;
    }
    CodeGlance glance;
    glance_at(caps, settings.inline_marker, line, use_padding, true, glance);
    if (glance.cut) continue;
    ASSERT_LE(statements.size(), 1u) << code;
    ASSERT_EQ(glance.empty, statements.empty()) << code;
    if (glance.empty) continue;
    const std::string& only = statements[0];
    EXPECT_EQ(glance.first, static_cast<unsigned char>(only[0])) << code;
    if (glance.second_known) {
      EXPECT_EQ(glance.second, only.size() > 1 ? static_cast<unsigned char>(only[1]) : 0) << code;
    }
    if (glance.third_known) {
      EXPECT_EQ(glance.third, only.size() > 2 ? static_cast<unsigned char>(only[2]) : 0) << code;
    }
    EXPECT_EQ(glance.last, static_cast<unsigned char>(only.back())) << code;
    if (!may_be_structural(caps, glance)) {
      EXPECT_FALSE(fits_a_structure(caps, only)) << code;
    }
    if (!may_fit_glanced(caps.hanging, glance)) {
      EXPECT_LT(reference::first_pattern_fit(caps, caps.hanging, only), 0) << code;
    }
    // Cut afresh, and again where a cut before left its room (which the
    // padded cut takes in blocks).
    SplitLine one;
    for (int again = 0; again < 2; ++again) {
      split_one_statement(caps, settings.inline_marker, line, one, use_padding);
      ASSERT_EQ(one.statements.size(), 1u) << code;
      EXPECT_EQ(one.statement(0), only) << code;
    }
    if (!use_padding) continue;
    // Each way of the padded cut likewise, and after a cut of two
    // statements, whose place it does not take.
    for (GlanceWay way : ways) {
      SplitLine each;
      for (int again = 0; again < 3; ++again) {
        if (again == 2) each.statements.resize(2);
        split_one_statement_padded(caps, settings.inline_marker, line, each, way);
        ASSERT_EQ(each.statements.size(), 1u) << static_cast<int>(way) << " " << code;
        EXPECT_EQ(each.statement(0), only) << static_cast<int>(way) << " " << code;
      }
    }
  }
}

// A line glanced at under a control file, and whether the glance must
// send it to the cutter.
struct Glanced {
  std::string control;
  std::string code;
  bool cut;
};

// Each case's glance: cut as the case says, and agreeing with the plain
// cutter.
void expect_glances(const std::vector<Glanced>& cases) {
  for (const Glanced& c : cases) {
    const ControlSettings settings = settings_from(c.control);
    ASSERT_TRUE(settings.capabilities.glance) << c.control;
    CodeGlance glance;
    glance_at(settings.capabilities, settings.inline_marker, c.code, false, true, glance);
    EXPECT_EQ(glance.cut, c.cut) << c.code;
    int block = -1;
    expect_glance_agrees(settings, c.code,
                         reference::cut_statements(settings.capabilities, settings.inline_marker,
                                                   c.code, block));
  }
}

// A glance at code that a separator or a block comment may cut finds
// nothing; elsewhere it tells the one statement's first and last bytes.
TEST(StatementCutting, AGlanceTellsWhatTheCutterFinds) {
  const std::string blanks(50, ' ');
  const std::string name(60, 'b');
  std::string numbers;
  for (int k = 0; k < 60; ++k) numbers += std::to_string(k * 37) + ", ";
  numbers += "7";
  const std::vector<Glanced> cases = {
      {kBasic, "x = 1: y", true},
      {kBasic, "PRINT \"a: b\"", true},
      {kBasic, "  PRINT \"a\" ; b  _  ", false},
      {kBasic, "a = 1 ' b _", false},
      {kBasic, "REM x _", false},
      {kBasic, "'x", true},
      {kBasic, "\"x", true},
      {kBasic, "F\"x", false},
      {kBasic, "x \"open", false},
      {kBasic, "a234567890123456789012345678901234567890 ' 890123456789012345678", false},
      {kPascal, "a {b} c", true},
      {kPascal, "x := 1 + 2", false},
      {kXbase, "a && b", false},
      {kXbase, "a /* b", true},
      {kPascalCut, "begin x := 1", false},
      {kPascalCut, "begin x := xend + xuntil", false},
      {kPascalCut, "x := begin_end", true},
      {kPascalCut, "begin end", true},
      {kPascalCut, "begin {x} end", true},
      {kBasicCut, "FOR i = 1 TO n", false},
      {kBasicCut, "for x = 1 to fw: while", true},
      {kBasicCut, "forty = while1", false},
      {kBasicCut, "a+x+x", true},
      {kBasicCut, "IF a THEN", false},
      {kBasicCut, "x \"FOR WHILE\"", true},
      // Lines longer than one reading of 64 bytes: strings, markers and
      // words that cut on either side of its end.
      {kBasic, "a = \"012345678901234567890123456789012345678901234567890123456789' x\" ' c", false},
      {kBasic, "a = \"0123456789012345678901234567890123456789012345678901234567890123 ' x", false},
      {kBasic, "a = b + c + d + e + f + g + h + i + j + k + l + m + n + o + p + q + \"s\"'c", false},
      {kBasic, "a = b + c + d + e + f + g + h + i + j + k + l + m + n + o + p + q + r: s", true},
      {kXbase, "a = \"0123456789012345678901234567890123456789012345678901234'\" && '\"x", false},
      {kXbase, "a = '01234567890123456789012345678901234567890123456789012345678\"' && x", false},
      {kBasicCut, "FOR i = 1 TO 2 - b - c - d - e - y - g - h - i - j - k - l - m - WHILE", true},
      {kBasicCut, "x = 1 - b - c - d - e - y - g - h - i - j - k - l - m - n - o - FOR", false},
      {kBasicCut, "x = 1 - b - c - d - e - y - g - h - i - j - k - l - m - n - oFOR - while", false},
      // Lines read as two blocks of 64 (behind the longer indentations):
      // the statement's first, second and third bytes, its end and its last
      // byte on either side of the first block's end, and a statement that
      // begins past it.
      {kBasic, "a" + blanks + "' c", false},
      {kBasic, "a" + blanks + blanks, false},
      {kBasic, "\tab = \"x", false},
      {kBasic, "\t\"ab", true},
      {kBasic, "a\"b", false},
      {kBasic, "ab", false},
      {kBasic, "x = \"" + name.substr(0, 60) + "\" + \"c' \" ' d", false},
      {kXbase, "x = " + name.substr(0, 58) + "'c' && d", false},
      {kBasicCut, "x = " + name.substr(0, 56) + " for + while", true},
      // Strings told from the quotes' running count: one left open after
      // one closed, quotes after the marker, and the same across the first
      // block's end.
      {kBasic, "a = \"x\" + \"open ' no", false},
      {kBasic, "a = b ' \"x", false},
      {kBasic, "a = \"" + name + "\" + \"x' y", false},
      {kBasic, "a = \"x\" ' " + name + "\"", false},
      // Lines of more than two blocks, read a block at a time: strings,
      // markers, cut bytes and <CUTBEFORE> words in the later blocks, and
      // statements that begin too late to be read so.
      {kBasic, "DATA " + numbers, false},
      {kBasic, "a = \"" + name + name + "\" + b ' \"" + name + "\"", false},
      {kBasic, "a = \"" + name + name + name + " ' c", false},
      {kBasic, "a = \"x\" + \"" + name + name + name, false},
      {kBasic, "a = " + name + name + name + "  \t ", false},
      {kBasic, "a = " + name + name + name + ": b", true},
      {kBasic, blanks + "          ab = " + name + name + "' c", false},
      {kXbase, "a = " + name + name + " && '" + name + "' && x", false},
      {kBasicCut, "x = " + name + " - " + name + " - " + name + " + for + while", true},
      {kBasicCut, "x = " + name + " - " + name + " - " + name + " - for", false},
  };
  expect_glances(cases);
}

// One statement cut sixteen bytes at a time while a block holds nothing
// that the cut changes but the case of letters: blanks dropped at the start,
// after a blank or at the end, tabs, strings and the inline marker, on
// either side of a block's edge, are left to the byte loop as they come.
TEST(StatementCutting, OneStatementInBlocksAsThePlainCutterMakesIt) {
  const std::vector<Glanced> cases = {
      {kBasic, "else", false},
      {kBasic, "End If ", false},
      {kBasic, "Next i  ", false},
      {kBasic, " x = 1", false},
      {kBasic, "a23456789012345 b", false},
      {kBasic, "a2345678901234  b", false},
      {kBasic, "a23456789012345  b", false},
      {kBasic, "a234567890123456", false},
      {kBasic, "a234567890123456 ", false},
      {kBasic, "a23456789012345 ", false},
      {kBasic, "a2345678901234567890123456789012 b", false},
      {kBasic, "x", false},
      {kBasic, "a2345678901234567 ", false},
      {kBasic, "a234567890123456789012345678901 ", false},
      {kBasic, "a2345678901234567890123456789012 ", false},
      {kBasic, "a234567890123456789012345678901  b", false},
      {kBasic, "a23456789012345678901234567890123456789012345678 ", false},
      {kBasic, "x\ty", false},
      {kBasic, "a234567890123456\ty", false},
      {kBasic, "if a$ = \"y\" then", false},
      {kBasic, "a234567890123456 = \"y\"", false},
      {kBasic, "abcdefghijklmnop' q", false},
      {kBasic, "a = 1 ' c", false},
      {kBasic, "\xE9t\xE9 = z{}", false},
      {kBasic, "`az{@AZ[ \xE1\xFA ok", false},
      // The same about the edges of blocks of 32 bytes.
      {kBasic, "a234567890123456789012345678901 b", false},
      {kBasic, "a23456789012345678901234567890  b", false},
      {kBasic, "a2345678901234567890123456789012  b", false},
      {kBasic, "a23456789012345678901234567890123\"x\" b", false},
      {kBasic, "a2345678901234567890123456789012\tb", false},
      {kBasic, std::string(64, 'q'), false},
      {kBasic, std::string(63, 'q') + " ", false},
      {kBasic, std::string(64, 'q') + " ", false},
      {kBasic, std::string(64, 'q') + " x", false},
      {kBasic, std::string(70, 'q') + " x ' y", false},
      // Strings and the marker in code of up to 64 bytes, which is cut a run
      // at a time, and past it.
      {kBasic, "print \"it's\" ' c", false},
      {kBasic, "print \"a  b\"; x   ' c", false},
      {kBasic, "x = \"a\" + \"b\" + \"\" + c", false},
      {kBasic, "x = \"a\"\t' c", false},
      {kBasic, "x = \"\t\" + a  ' c", false},
      {kBasic, "x  = \"a\"", false},
      {kBasic, "print \"open", false},
      {kBasic, std::string(38, 'q') + " \"" + std::string(20, 'w') + "\" q", false},
      {kBasic, std::string(39, 'q') + " \"" + std::string(20, 'w') + "\" q", false},
      {kBasic, std::string(60, 'q') + " \"x ", false},
      {kBasic, "PRINT \"x\"" + std::string(52, ' ') + "' c", false},
      {kBasic, "PRINT \"x\"" + std::string(53, ' ') + "' c", false},
      // A third stop byte, the inline marker's first, in either block.
      {kXbase, "a = b & c", false},
      {kXbase, "a2345678901234567890123456789012345 & c", false},
  };
  expect_glances(cases);
}

// A line with two or more bytes that may begin a <CUTBEFORE> word is cut
// only where two of them may begin one as the cutter sees the line: its
// bytes in upper case, whole, a tab a blank. Words in strings, entries with
// a blank and entries not begun by a word character still count.
TEST(StatementCutting, AGlanceCountsOnlyPlacesWhereACutWordMayStand) {
  const std::string spaced = kBasic + "<CUTBEFORE>,END IF,ELSE,";
  const std::string anywhere =
      "<PATTERNS>,<SEPARATOR>,:,<INDENT>,FOR,<OUTDENT>,NEXT,<CUTBEFORE>,FOR,NEXT,<INLINECOMM>,',";
  // "FOR" or "FORM" from byte 62 on, across the first reading's end.
  const std::string long_start = "x = " + std::string(57, 'a') + " ";
  const std::vector<Glanced> cases = {
      {kBasicCut, "print \"file key file\"", false},
      {kBasicCut, "For f = 1 TO 38 ' fo w", false},
      {kBasicCut, "x = FORM - WHILEX", false},
      {kBasicCut, "x = FORWHILE - fo", false},
      {kBasicCut, "x = for$ - while% - wHiL", false},
      {kBasicCut, "x = a.for - b$while", false},
      {kBasicCut, "x = FOR - FOR", true},
      {kBasicCut, "x = for - wHiLe", true},
      {kBasicCut, "x = fOr\tfor", true},
      {kBasicCut, "x = \"FOR\" - while", true},
      {kBasicCut, "x = for' - while", true},
      {kBasicCut, "x = +x + +X", true},
      {kBasicCut, long_start + "FOR - while", true},
      {kBasicCut, long_start + "FORM - while", false},
      {spaced, "ELSE x = end   if", true},
      {spaced, "ELSE x = ends", true},
      {spaced, "x = else + elsewhere", true},
      {anywhere, "x = forty + next", true},
      {anywhere, "a = fortnext", true},
      {anywhere, "x = fo + nex + NEXT", false},
  };
  expect_glances(cases);
}

// A comment line is cut only where a block comment or a string may begin
// with its comment entry: elsewhere the cutter stops at the entry at once.
TEST(StatementCutting, CommentLinesThatKeepTheBlockState) {
  const std::string kQuoted = "<COMMENT>,',<BLOCK>,{{,}},<INDENT>,DO,";
  struct Case {
    std::string control;
    std::string code;
    bool keeps;
  };
  const std::vector<Case> cases = {
      {kBasic, "REM x {", true},              // no block comments at all
      {kBasic + "<BLOCK>,{{,}},", "REM {{ x", true},
      {kBasic + "<BLOCK>,{{,}},", "' x {{", true},  // the inline marker
      {kPascal, "{ x", false},                // the entry is the opener
      {kPascal, "(* x", false},
      {kXbase, "* x /*", true},
      {kQuoted, "' x ' {{", false},  // a quote that begins a string
      {"<WORDS>,<COMMENT>,',<INDENT>,DO,", "' x ' {{", true},  // which opens nothing
      {kQuoted + "<INLINECOMM>,',", "' x ' {{", true},
  };
  for (const Case& c : cases) {
    const ControlSettings settings = settings_from(c.control);
    const Capabilities& caps = settings.capabilities;
    ASSERT_TRUE(comment_first(caps, c.code)) << c.control << "\n" << c.code;
    EXPECT_EQ(comment_keeps_block_state(caps, settings.inline_marker, c.code), c.keeps)
        << c.control << "\n" << c.code;
    int block = -1;
    SplitLine split;
    split_statements(caps, settings.inline_marker, c.code, block, split);
    if (c.keeps) {
      EXPECT_LT(block, 0) << c.code;
    }
  }
}

// A statement whose first three bytes begin no entry of the structure sets
// changes no structure: the glance tells it by those bytes where the
// entries tell their third byte (no blank or wildcard before it).
TEST(StatementCutting, AGlanceTellsByThreeBytesWhatMayChangeAStructure) {
  const std::string control =
      "<WORDS>,<PATTERNS>,<SEPARATOR>,:,<INDENT>,SELECT CASE,IF,FOR,<OUTDENT>,END SELECT,NEXT,"
      "<INOUTDENT>,CASE,ELSE,E LSIF,<SIBLING>,DEF FN,<ENDEDBY>,SY";
  struct Statement {
    std::string code;
    bool may_be_structural;
  };
  const std::vector<Statement> cases = {
      {"CALL x", false},  {"call x", false}, {"CASE 1", true},   {"CAS", true},
      {"CA", false},      {"CA\"x\"", true}, {"CAB", false},     {"IF", true},
      {"IFFY = 1", true}, {"NEXTY", true},   {"NEW x", false},   {"SE LECT", true},
      {"FO", false},      {"FOX", false},    {"ELSE", true},     {"ELK", true},
      {"SYX", true},      {"SUM = 1", false}, {"DEX", false},     {"def\tx", true},
  };
  const ControlSettings settings = settings_from(control);
  const Capabilities& caps = settings.capabilities;
  ASSERT_TRUE(caps.glance);
  for (const Statement& c : cases) {
    CodeGlance glance;
    glance_at(caps, settings.inline_marker, c.code, false, true, glance);
    ASSERT_FALSE(glance.cut) << c.code;
    EXPECT_EQ(may_be_structural(caps, glance), c.may_be_structural) << c.code;
    int block = -1;
    expect_glance_agrees(settings, c.code,
                         reference::cut_statements(caps, settings.inline_marker, c.code, block));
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
      "x", "Ab$", "9", "FOR", "While", "+x", "do", "\xE9", "\x1a", "%", ".", "BEGIN", "end", "Untilx"};
  std::mt19937 random(20261224);
  for (const std::string& control : {kBasic, kPascal, kPascalCut, kBasicCut, kXbase}) {
    const ControlSettings settings = settings_from(control);
    const Capabilities& caps = settings.capabilities;
    int block = -1;
    for (int line = 0; line < 20000; ++line) {
      std::string code;
      const auto length = random() % (line % 4 == 0 ? 40 : 12);
      for (unsigned k = 0; k < length; ++k) code += pieces[random() % pieces.size()];
      if (!code.empty() && (code[0] == ' ' || code[0] == '\t')) code.erase(0, 1);
      const int block_before = block;
      int plain_block = block;
      const Statements expected =
          reference::cut_statements(caps, settings.inline_marker, code, plain_block);
      if (block < 0) expect_glance_agrees(settings, code, expected);
      SplitLine split;
      split_statements(caps, settings.inline_marker, code, block, split);
      Statements got;
      for (std::size_t i = 0; i < split.statements.size(); ++i) {
        got.emplace_back(split.statement(i));
      }
      ASSERT_EQ(got, expected) << control << "\n" << code;
      ASSERT_EQ(block, plain_block) << control << "\n" << code;
      if (block_before < 0 && comment_first(caps, code) &&
          comment_keeps_block_state(caps, settings.inline_marker, code)) {
        ASSERT_LT(block, 0) << control << "\n" << code;
      }
      const bool goes_on = !got.empty() && ends_with_any(caps.continuation, got.back());
      ASSERT_EQ(goes_on, reference::continues(caps, expected)) << code;
    }
  }
}

}  // namespace
}  // namespace colvane
