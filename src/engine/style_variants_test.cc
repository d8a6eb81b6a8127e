#include "engine/style_variants.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "engine_test_util.h"

namespace colvane {
namespace {

using testing_util::settings_from;
using testing_util::Transcript;
using Lines = std::vector<std::string>;

std::size_t pick(const ControlSettings& settings, const Lines& file) {
  VariantScore score;
  start_scoring(score, settings, StructureStack{});
  for (const std::string& line : file) score_line(score, settings, line);
  finish_scoring(score, settings);
  return best_variant(score);
}

// CASE one level under SELECT CASE, or at its level: each file keeps its own.
TEST(StyleVariants, EachFileTakesTheVariantItsIndentationFollows) {
  ControlSettings settings = settings_from(
      "<WORDS>,<INDENT>,SELECT CASE,<OUTDENT>,END SELECT,"
      "<VARIANT>,<SIBLING>,CASE,<UNDER>,SELECT CASE,<VARIANT>,<INOUTDENT>,CASE");
  ASSERT_EQ(settings.variants.size(), 2u);
  EXPECT_EQ(settings.variants[0].capabilities.siblings.size(), 1u);
  EXPECT_EQ(settings.variants[1].lists[ListKind::in_out].entries, Lines{"CASE"});
  EXPECT_TRUE(settings.variants[1].capabilities.siblings.empty());
  const Lines under = {"SELECT CASE k", "    CASE 1", "        x", "END SELECT"};
  const Lines level = {"SELECT CASE k", "CASE 1", "    x", "END SELECT"};
  const Lines flat = {"SELECT CASE k", "CASE 1", "x", "END SELECT"};
  EXPECT_EQ(pick(settings, under), 0u);
  EXPECT_EQ(pick(settings, level), 1u);
  // Nothing indented: the first.
  EXPECT_EQ(pick(settings, flat), 0u);
}

// A variant's own output picks it again, though another agrees with every
// line that has text and raises fewer messages: a line of blanks and tabs
// that the other would write otherwise tells them apart.
TEST(StyleVariants, OwnOutputPicksItAgainWhereOthersTieOnWidths) {
  const std::string shared = "<WORDS>,<PATTERNS>,<INDENT>,BEGIN,<OUTDENT>,END,<VARIANT>,";
  struct Case {
    std::string variants;  // the first raises a message on STOP
    Lines output;          // the first variant's output
  };
  const std::vector<Case> cases = {
      // Without tab stops the tab is text after the line's blanks; under
      // them the line is blank, written empty.
      {"<OUTDENT>,STOP,<VARIANT>,<TABSTOP>,4", {"BEGIN", "   x", "   \t  ", "END", "STOP"}},
      // A blank line that continues a statement takes the continuation's
      // blanks; without continuation it is written empty.
      {"<CONTINUE>,_,<OUTDENT>,STOP,<VARIANT>", {"BEGIN", "   x _", "      ", "END", "STOP"}},
      // Both put every line at the same width, but only the first keeps the
      // letters of a block comment's inside as they are.
      {"<OUTDENT>,STOP,<BLOCK>,{,},<UPPER>,<VARIANT>", {"BEGIN", "   { A", "   b }", "END", "STOP"}},
      // Both put every line at the same width, but the second takes a
      // comment line for code and converts its letters.
      {"<UPPER>,<OUTDENT>,STOP,<COMMENT>,/,<VARIANT>", {"BEGIN", "   X", "END", "STOP", "/p"}},
  };
  for (const Case& c : cases) {
    const ControlSettings settings = settings_from(shared + c.variants);
    ASSERT_EQ(settings.variants.size(), 2u) << c.variants;
    const Transcript own = testing_util::reindent_as(false, settings.variants[0], {c.output}, false);
    const Transcript other =
        testing_util::reindent_as(false, settings.variants[1], {c.output}, false);
    ASSERT_NE(own.lines, other.lines) << c.variants;
    ASSERT_GT(own.diagnostics.size(), other.diagnostics.size()) << c.variants;
    EXPECT_EQ(pick(settings, c.output), 0u) << c.variants;
  }
}

// Lines cut once for every variant, and padded, score as each variant
// cutting for itself does, figure for figure: separators, block comments
// over several lines, continuation, flush-left labels, line numbers and
// comments among structure words, in random order.
TEST(StyleVariants, SharedCutsScoreAsEachVariantAlone) {
  const std::vector<std::string> controls = {
      "<WORDS>,<PATTERNS>,<SEPARATOR>,:,<BLOCK>,{{,}},<CONTINUE>,\" _\",<FLUSHLEFT>,@:,"
      "<LINENUMBERS>,<INDENT>,SUB,IF * THEN,SELECT CASE,<OUTDENT>,END SUB,END IF,END SELECT,"
      "<COMMENT>,REM,',<INLINECOMM>,',<VARIANT>,<SIBLING>,CASE,<UNDER>,SELECT CASE,"
      "<VARIANT>,<INOUTDENT>,CASE,ELSE",
      "<SEPARATOR>,;,<BLOCK>,/*,*/,<COMMENT>,*,<INDENT>,DO,<OUTDENT>,ENDDO,<VARIANT>,"
      "<SIBLING>,FUNCTION,<VARIANT>,<COMMENT>,NOTE",
  };
  const std::vector<std::string> pieces = {
      "SUB x", "END SUB", "IF a THEN", "IF a THEN b", "END IF", "SELECT CASE k", "CASE 1",
      "END SELECT", "ELSE", "x = 1", ": ", "; ", "{{", "}}", "/*", "*/", "REM c", "' c", " _",
      "L1:", "10 ", "DO", "ENDDO", "FUNCTION f", "NOTE n", "* c", "\"s:\"", "  ", "\t"};
  std::mt19937 random(20261224);
  for (const std::string& control : controls) {
    const ControlSettings settings = settings_from(control);
    ASSERT_GE(settings.variants.size(), 2u);
    for (int file = 0; file < 40; ++file) {
      // (The shared way is given its lines padded, with blanks and tabs,
      // as the driver gives them.)
      VariantScore shared;
      start_scoring(shared, settings, StructureStack{}, true);
      ASSERT_EQ(shared.shared != nullptr, file >= 0 && control == controls[0]);
      VariantScore plain;
      plain.share_cuts = false;
      start_scoring(plain, settings, StructureStack{});
      for (int line = 0; line < 60; ++line) {
        std::string text(random() % 6, ' ');
        for (auto k = random() % 4; k > 0; --k) text += pieces[random() % pieces.size()];
        std::string padded = text;
        for (std::size_t k = 0; k < kLinePadding; ++k) padded += k % 2 == 0 ? ' ' : '\t';
        score_line(shared, settings, std::string_view(padded).substr(0, text.size()));
        score_line(plain, settings, text);
      }
      finish_scoring(shared, settings);
      finish_scoring(plain, settings);
      ASSERT_EQ(shared.indented, plain.indented);
      for (std::size_t v = 0; v < plain.runs.size(); ++v) {
        EXPECT_EQ(shared.runs[v].agreeing, plain.runs[v].agreeing) << control;
        EXPECT_EQ(shared.runs[v].same_columns, plain.runs[v].same_columns) << control;
        EXPECT_EQ(shared.runs[v].same_text, plain.runs[v].same_text) << control;
        EXPECT_EQ(shared.runs[v].messages, plain.runs[v].messages) << control;
        EXPECT_EQ(shared.runs[v].indents, plain.runs[v].indents) << control;
      }
      EXPECT_EQ(best_variant(shared), best_variant(plain));
    }
  }
}

// Scored while noting what each variant writes, as the driver scores, the
// figures are those of scoring each variant for itself: where all write
// alike to the end, where they part at a message, at lines held and given
// back, and at a run of held lines longer than memory keeps, alike or not.
TEST(StyleVariants, NotingWhatEachWritesScoresAsEachAlone) {
  const ControlSettings settings = settings_from(
      "<WORDS>,<INDENT>,IF,<OUTDENT>,END IF,<COMMENT>,',<COMMENTNEXT>,<TABS>,2,"
      "<VARIANT>,<INOUTDENT>,ELSE,<VARIANT>,<INOUTDENT>,OTHERWISE");
  const Lines long_run(20'000, "  ' a comment line");
  auto with_run = [&](Lines before, const Lines& after) {
    before.insert(before.end(), long_run.begin(), long_run.end());
    before.insert(before.end(), after.begin(), after.end());
    return before;
  };
  const std::vector<Lines> files = {
      {"IF a", "  x", "  ' c", "", "ELSE", "  y", "END IF"},
      {"END IF", "IF a", "  x", "' c", "OTHERWISE", "  y", "END IF", "END IF"},
      {"IF a", "  x", "  OTHERWISE", "' c", "END IF", "' last"},
      with_run({"IF a", "  x"}, {"  y", "END IF"}),
      with_run({"IF a", "  x"}, {"OTHERWISE", "END IF"}),
      with_run({"IF a", "  OTHERWISE"}, {"  y", "END IF"}),
  };
  for (const Lines& file : files) {
    for (bool padded : {false, true}) {
      VariantScore noted;
      noted.record = true;
      start_scoring(noted, settings, StructureStack{}, padded);
      VariantScore plain;
      start_scoring(plain, settings, StructureStack{}, padded);
      for (const std::string& line : file) {
        std::string given = line + std::string(kLinePadding, ' ');
        score_line(noted, settings, std::string_view(given).substr(0, line.size()));
        score_line(plain, settings, std::string_view(given).substr(0, line.size()));
      }
      finish_scoring(noted, settings);
      finish_scoring(plain, settings);
      for (std::size_t v = 0; v < plain.runs.size(); ++v) {
        const VariantRun& a = noted.runs[v];
        const VariantRun& b = plain.runs[v];
        EXPECT_EQ(a.agreeing, b.agreeing) << file[1] << " " << file.size();
        EXPECT_EQ(a.same_columns, b.same_columns) << file[1] << " " << file.size();
        EXPECT_EQ(a.same_text, b.same_text) << file[1] << " " << file.size();
        EXPECT_EQ(a.messages, b.messages) << file[1] << " " << file.size();
        EXPECT_EQ(a.indents, b.indents) << file[1] << " " << file.size();
      }
      EXPECT_EQ(best_variant(noted), best_variant(plain));
    }
  }
}


// The text of what a run writes for a line, bytes and messages in order,
// for comparing two scorings line by line.
std::string shown(const WrittenLine& written) {
  std::ostringstream text;
  text << (written.plain ? "plain " : "steps ") << written.message_count << ' ';
  if (written.plain) {
    if (written.writes) text << std::string(written.blanks, ' ') << written.text;
    return text.str();
  }
  for (const WrittenLine::Step& step : written.steps) {
    text << '[' << step.messages_end;
    if (step.writes) text << ' ' << std::string(step.blanks, ' ') << step.text;
    text << ']';
  }
  for (const Diagnostic& d : written.messages) text << '{' << d.text << '}';
  return text.str();
}

// Where the variants differ in the ends of their structure lists alone, a
// line that no entry of those ends may fit is taken by the first run for
// all: what is written line by line, whether all still write alike, and
// every figure are those of every run taking every line. Lines that may
// fit such an entry (in either case, after a separator, in a pattern) give
// each run its own state again; settings that differ otherwise never
// follow, nor does a stack that holds an opener that only some variants
// list.
TEST(StyleVariants, FollowingTheFirstScoresAsEveryRunTakingEveryLine) {
  struct Case {
    std::string control;
    bool follows;
  };
  const std::string common =
      "<WORDS>,<PATTERNS>,<SEPARATOR>,:,<COMMENT>,',<COMMENTNEXT>,<BLOCK>,{{,}},<TABS>,2,"
      "<INDENT>,IF * THEN,FOR,<OUTDENT>,END IF,NEXT,<INOUTDENT>,ELSE,";
  const std::vector<Case> cases = {
      {common + "<VARIANT>,<INOUTDENT>,ELSEIF,<VARIANT>,<INOUTDENT>,ELSE IF", true},
      {common + "<VARIANT>,<INDENT>,SUB,<OUTDENT>,END SUB,<VARIANT>", true},
      {common + "<VARIANT>,<INDENT>,* BEGIN,<OUTDENT>,END,<VARIANT>,<INOUTDENT>,CASE", true},
      {common + "<VARIANT>,<INDENT>,X,<OUTDENT>,END X,<VARIANT>,<INOUTDENT>,SUB,ELSE IF", true},
      {common + "<VARIANT>,<INDENT>,SUB,<OUTDENT>,END SUB,<VARIANT>,<INDENT>,X,<OUTDENT>,END X",
       true},
      // A variant's own sibling group, an indent step, a closer that pairs
      // with a common opener, a text that all list too: no following.
      {common + "<VARIANT>,<SIBLING>,ELSE IF,<VARIANT>,<INOUTDENT>,ELSE IF", false},
      {common + "<VARIANT>,<TABS>,4,<VARIANT>", false},
      {"<WORDS>,<INDENT>,IF,SUB,<OUTDENT>,END IF,<VARIANT>,<OUTDENT>,END SUB,<VARIANT>", false},
      {"<WORDS>,<INDENT>,IF,<OUTDENT>,END IF,<VARIANT>,<INDENT>,IF,<OUTDENT>,ENDIF,<VARIANT>",
       false},
  };
  const std::vector<std::string> pieces = {
      "IF a THEN", "if b then c", "END IF", "end if", "ELSE", "else", "ELSEIF x THEN",
      "ElseIf y Then", "ELSE IF z THEN", "else  if q then", "SUB s", "Sub t", "END SUB",
      "FOR i", "NEXT", "x = 1", " : ", "' note", "{{", "}}", "CASE 1", "w BEGIN", "END",
      "X", "END X", "  ", "\t", "\"else if\""};
  std::mt19937 random(20261224);
  for (const Case& c : cases) {
    const ControlSettings settings = settings_from(c.control);
    ASSERT_GE(settings.variants.size(), 2u) << c.control;
    std::int64_t followed = 0;
    std::int64_t lines = 0;
    for (int file = 0; file < 60; ++file) {
      // Some files begin inside a structure, one that all variants list or
      // one that the variants list at the same place but differ in.
      StructureStack stack;
      bool third_opener = true;
      for (const ControlSettings& variant : settings.variants) {
        third_opener = third_opener && variant.lists[ListKind::indent].entries.size() > 2;
      }
      if (file % 5 == 4 && third_opener) stack.entries.push_back(OpenStructure{2, 1, -1, 0});
      // Others inside one that a variant opens alone, as a file before them
      // under that variant may leave one.
      for (std::size_t v = 0; file % 5 == 2 && v < settings.variants.size(); ++v) {
        const std::size_t openers = settings.variants[v].lists[ListKind::indent].entries.size();
        if (settings.shared_openers >= openers) continue;
        stack.entries.push_back(
            OpenStructure{settings.shared_openers, 1, -1, static_cast<std::uint32_t>(v + 1), 0});
        break;
      }
      if (file % 5 == 3) stack.entries.push_back(OpenStructure{0, 1, -1, 0});
      VariantScore following;
      following.record = true;
      start_scoring(following, settings, stack, true);
      VariantScore every;
      every.record = true;
      every.follow = false;
      start_scoring(every, settings, stack, true);
      const int count = 1 + static_cast<int>(random() % 80);
      for (int line = 0; line < count; ++line) {
        std::string text(random() % 4, ' ');
        for (auto k = random() % 3 + 1; k > 0; --k) text += pieces[random() % pieces.size()];
        const std::string given = text + std::string(kLinePadding, 'e');
        score_line(following, settings, std::string_view(given).substr(0, text.size()));
        score_line(every, settings, std::string_view(given).substr(0, text.size()));
        ASSERT_EQ(following.alike, every.alike) << c.control << " | " << text;
        if (every.alike) {
          ASSERT_EQ(shown(following.runs.front().written), shown(every.runs.front().written))
              << c.control << " | " << text;
        }
        ++lines;
      }
      ASSERT_EQ(all_alike_so_far(following), all_alike_so_far(every)) << c.control;
      finish_scoring(following, settings);
      finish_scoring(every, settings);
      for (std::size_t v = 0; v < every.runs.size(); ++v) {
        const VariantRun& a = following.runs[v];
        const VariantRun& b = every.runs[v];
        EXPECT_EQ(a.agreeing, b.agreeing) << c.control;
        EXPECT_EQ(a.same_columns, b.same_columns) << c.control;
        EXPECT_EQ(a.same_text, b.same_text) << c.control;
        EXPECT_EQ(a.messages, b.messages) << c.control;
        EXPECT_EQ(a.indents, b.indents) << c.control;
      }
      EXPECT_EQ(best_variant(following), best_variant(every)) << c.control;
      EXPECT_EQ(every.followed_lines, 0);
      followed += following.followed_lines;
    }
    if (c.follows) {
      EXPECT_GT(followed, lines / 20) << c.control;
      EXPECT_LT(followed, lines) << c.control;
    } else {
      EXPECT_EQ(followed, 0) << c.control;
    }
  }
}

// A line may fit a tail where it holds every word of one, in either case,
// anywhere, also across the sixteen-byte steps of the padded way, but not
// in the padding after it: both ways as the plain search tells.
TEST(StyleVariants, TailsAreFoundWhereAPlainSearchFindsTheirWords) {
  const std::vector<std::string> controls = {
      "<WORDS>,<INDENT>,IF,<OUTDENT>,END IF,<VARIANT>,<INOUTDENT>,ELSEIF,<VARIANT>,"
      "<INOUTDENT>,ELSE IF",
      "<WORDS>,<PATTERNS>,<INDENT>,IF,<OUTDENT>,END IF,<VARIANT>,<INDENT>,* = RECORD,"
      "<VARIANT>,<INOUTDENT>,OF,X",  // a key of one byte: the plain way only
      "<WORDS>,<INDENT>,IF,<OUTDENT>,END IF,<VARIANT>,<INDENT>,AB,CD,EF,GH,IJ,<VARIANT>",
  };
  const std::vector<std::string> words = {"elseif", "ELSE", "If", "record", "of", "x", "ab",
                                          "gH", "iJ", "els", "=", "zz", " "};
  std::mt19937 random(7);
  for (const std::string& control : controls) {
    const ControlSettings settings = settings_from(control);
    const VariantTails tails = variant_tails(settings);
    ASSERT_TRUE(tails.usable) << control;
    ASSERT_FALSE(tails.entries.empty()) << control;
    for (int round = 0; round < 3000; ++round) {
      std::string line(random() % 20, '-');
      for (auto k = random() % 3; k > 0; --k) {
        line.insert(random() % (line.size() + 1), words[random() % words.size()]);
      }
      bool plain = false;
      for (const VariantTails::Entry& entry : tails.entries) {
        bool all = true;
        for (const std::string& word : entry.words) {
          all = all && ascii_upper(line).find(word) != std::string::npos;
        }
        plain = plain || all;
      }
      // (The padding holds what would complete a word.)
      const std::string given = line + "LSEIF ELSEIF ELSE IF RECORD OF X AB" +
                                std::string(kLinePadding, 'F');
      const std::string_view view = std::string_view(given).substr(0, line.size());
      for (GlanceWay way : {GlanceWay::bytes, GlanceWay::vectors16, GlanceWay::vectors32}) {
        if (way > widest_glance_way()) continue;
        VariantTails read = tails;
        read.way = way;
        EXPECT_EQ(may_fit_tails(read, view, true), plain)
            << control << " | " << line << " | " << static_cast<int>(way);
      }
      EXPECT_EQ(may_fit_tails(tails, line, false), plain) << control << " | " << line;
    }
  }
  EXPECT_EQ(variant_tails(settings_from(controls[0])).pairs.size(), 1u);
  EXPECT_TRUE(variant_tails(settings_from(controls[1])).pairs.empty());
  EXPECT_EQ(variant_tails(settings_from(controls[2])).pairs.size(), 5u - 5u);
}


// The levels that a variant agrees on are those of a plain indentation
// stack on each side, the line's own columns and the written ones, deeper
// and shallower by one step and by several, and back to the margin.
TEST(StyleVariants, LevelsAgreeAsAPlainIndentationStackTellsThem) {
  const ControlSettings settings = settings_from(
      "<WORDS>,<TABS>,2,<INDENT>,IF,FOR,<OUTDENT>,END IF,NEXT,<VARIANT>,<VARIANT>,<INOUTDENT>,ELSE");
  const std::vector<std::string> texts = {"IF a", "END IF", "FOR i", "NEXT", "x = 1"};
  auto level = [](std::vector<std::size_t>& stack, std::size_t column) {
    while (stack.size() > 1 && stack.back() > column) stack.pop_back();
    if (column > stack.back()) stack.push_back(column);
    return stack.size() - 1;
  };
  std::mt19937 random(12);
  for (int file = 0; file < 200; ++file) {
    Lines lines;
    for (int k = 0; k < 30; ++k) {
      lines.push_back(std::string(random() % 9, ' ') + texts[random() % texts.size()]);
    }
    const Transcript out = testing_util::reindent_as(false, settings.variants[0], {lines}, false);
    ASSERT_EQ(out.lines.size(), lines.size());
    std::vector<std::size_t> present{0};
    std::vector<std::size_t> written{0};
    std::int64_t agreeing = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::size_t blanks = lines[i].find_first_not_of(' ');
      // (Each blank written shows as the two bytes of a middle dot.)
      const std::size_t shown = out.lines[i].find_first_not_of("\xC2\xB7") / 2;
      agreeing += level(present, blanks) == level(written, shown) ? 1 : 0;
    }
    VariantScore score;
    start_scoring(score, settings, StructureStack{});
    for (const std::string& line : lines) score_line(score, settings, line);
    finish_scoring(score, settings);
    EXPECT_EQ(score.runs[0].agreeing, agreeing) << file;
  }
}

}  // namespace
}  // namespace colvane
