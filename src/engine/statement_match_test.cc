#include "engine/statement_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_test_util.h"
#include "reference/reference_engine.h"

namespace colvane {
namespace {

using testing_util::settings_from;

std::uint64_t structure_sets_by_pair_of(const Capabilities& caps, std::string_view statement) {
  const std::size_t pair = static_cast<unsigned char>(statement[0]) * 256u +
                           (statement.size() > 1 ? static_cast<unsigned char>(statement[1]) : 0u);
  return caps.structure_sets_by_pair[pair];
}

// An opener list and a statement, with the opener that fits it first under
// whole words and without (-1 for none).
struct FitCase {
  std::string openers;
  std::string statement;
  std::int64_t words;
  std::int64_t loose;
};

// Checks each case, with and without whole words and with `switches` ahead
// of the lists, by first_fit, by the statement's key and by the plain
// matcher.
void expect_first_fits(const std::vector<FitCase>& cases, const std::string& switches) {
  for (const FitCase& c : cases) {
    for (bool words : {true, false}) {
      const ControlSettings settings =
          settings_from(std::string(words ? "<WORDS>," : "") + switches +
                        "<WORDCHARS>,\"$\",<INDENT>," + c.openers + ",");
      const Capabilities& caps = settings.capabilities;
      const std::int64_t expected = words ? c.words : c.loose;
      const std::string shown = c.openers + " / " + c.statement + (words ? " (whole words)" : "");
      EXPECT_EQ(first_fit(caps, caps.indent, c.statement), expected) << shown;
      EXPECT_EQ(first_fit_of(caps, SetBit::indent, caps.indent, statement_key(caps, c.statement)),
                expected)
          << shown;
      EXPECT_EQ(reference::first_pattern_fit(caps, caps.indent, c.statement), expected) << shown;
      EXPECT_EQ(first_fit_among(caps, sets_that_may_fit(caps, c.statement), SetBit::indent,
                                caps.indent, c.statement),
                expected)
          << shown;
    }
  }
}

// The key read in two loads from a statement with room after it is the
// key read byte by byte, whatever its size and whatever follows it: the
// bytes past its end count as none.
TEST(StatementMatching, KeyWithRoomIsThePlainKey) {
  const ControlSettings settings = settings_from("<WORDS>,<INDENT>,WHILE,IF,<OUTDENT>,WEND,");
  const Capabilities& caps = settings.capabilities;
  const std::string text = "WHILE X < 10 AND Y$ = \"A\" OR Z";
  for (const char after : {'\0', 'Q', ' ', '\xFF'}) {
    std::string room = text + std::string(16, after);
    for (std::size_t size = 1; size <= text.size(); ++size) {
      const std::string_view statement(room.data(), size);
      const StatementKey plain = statement_key(caps, statement);
      const StatementKey key = statement_key_with_room(caps, statement);
      EXPECT_EQ(key.start, plain.start) << size;
      EXPECT_EQ(key.more, plain.more) << size;
      EXPECT_EQ(key.may, plain.may) << size;
      EXPECT_EQ(key.text, statement) << size;
    }
  }
}

// The structure sets told by a statement's first two bytes: each set that
// fits it is among them, whatever its entry's second byte (a blank that
// meets none, a wildcard, none at all), and a set whose entries all begin
// otherwise is not.
TEST(StatementMatching, FirstTwoBytesTellTheStructureSetsThatMayFit) {
  const ControlSettings settings = settings_from(
      "<WORDS>,<PATTERNS>,<INDENT>,WHILE,I*,A B,<OUTDENT>,WEND,X,<INOUTDENT>,ELSE,"
      "<ONELINE>,E@ THEN,<FINAL>,END,");
  const Capabilities& caps = settings.capabilities;
  namespace bit = SetBit;
  const std::vector<EntrySet Capabilities::*> sets = {
      &Capabilities::indent, &Capabilities::outdent, &Capabilities::in_out,
      &Capabilities::one_line, &Capabilities::final};
  struct Case {
    std::string statement;
    std::uint64_t sets;  // told by its first two bytes
  };
  const std::vector<Case> cases = {
      {"WHILE X", bit::indent},  {"WEND", bit::outdent},
      {"WXYZ", 0},               {"IX", bit::indent},
      {"I", bit::indent},        {"AB", bit::indent},
      {"A", bit::indent},        {"X", bit::outdent},
      {"XYZ", bit::outdent},     {"ELSE", bit::in_out | bit::one_line},
      {"END", bit::final | bit::one_line}, {"EX THEN", bit::one_line},
      {"Q", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(structure_sets_by_pair_of(caps, c.statement), c.sets) << c.statement;
    for (std::size_t s = 0; s < sets.size(); ++s) {
      const std::int64_t fit = reference::first_pattern_fit(caps, caps.*sets[s], c.statement);
      EXPECT_TRUE(fit < 0 || (c.sets >> s & 1) != 0) << c.statement << " set " << s;
    }
  }
  // A set with an entry that begins with a wildcard may fit any statement.
  const ControlSettings any = settings_from("<PATTERNS>,<INDENT>,FOR,<OUTDENT>,* END,");
  EXPECT_EQ(structure_sets_by_pair_of(any.capabilities, "QQ"), bit::outdent);
  EXPECT_EQ(structure_sets_by_pair_of(any.capabilities, "FOR"), bit::indent | bit::outdent);
}

// The sibling groups told by a statement's first two bytes: where some
// group's openers (enders) may fit it, all groups' opener (ender) bits
// stay, and every group that fits it is among them; where none may, none
// stays.
TEST(StatementMatching, FirstTwoBytesTellTheSiblingGroupsThatMayFit) {
  const ControlSettings settings = settings_from(
      "<WORDS>,<PATTERNS>,<INDENT>,SELECT CASE,<OUTDENT>,END SELECT,<SIBLING>,CASE,<UNDER>,"
      "SELECT CASE,<ENDEDBY>,END SELECT,<BODY>,STATIC SUB,<SIBLING>,TYPE,<ENDEDBY>,* BEGIN");
  const Capabilities& caps = settings.capabilities;
  namespace bit = SetBit;
  struct Case {
    std::string statement;
    bool openers;
    bool enders;
  };
  // (Every statement may end the third group, by a wildcard.)
  const std::vector<Case> cases = {
      {"CASE 1", true, true},         {"END SELECT", false, true}, {"SELECT CASE X", false, true},
      {"STATIC SUB A", true, true},   {"TYPE", true, true},        {"ELSE", false, true},
  };
  const std::uint64_t own = ~bit::other_groups;
  for (const Case& c : cases) {
    const std::size_t pair = static_cast<unsigned char>(c.statement[0]) * 256u +
                             static_cast<unsigned char>(c.statement[1]);
    const std::uint64_t kept =
        caps.pair_group_sets[(caps.structure_sets_by_pair[pair] >> 5) & 3];
    EXPECT_EQ((kept & bit::all_groups(false) & own) == (bit::all_groups(false) & own), c.openers)
        << c.statement;
    EXPECT_EQ((kept & bit::all_groups(false) & own) == 0, !c.openers) << c.statement;
    EXPECT_EQ((kept & bit::all_groups(true) & own) == (bit::all_groups(true) & own), c.enders)
        << c.statement;
    for (std::size_t g = 0; g < caps.siblings.size(); ++g) {
      for (const bool enders : {false, true}) {
        const EntrySet& set = enders ? caps.siblings[g].enders : caps.siblings[g].openers;
        const std::int64_t fit = reference::first_pattern_fit(caps, set, c.statement);
        EXPECT_TRUE(fit < 0 || (kept & bit::group(g, enders)) != 0)
            << c.statement << " group " << g;
      }
    }
  }
  // Without sibling groups, no statement keeps their bits.
  const ControlSettings none = settings_from("<INDENT>,CASE,<OUTDENT>,END");
  EXPECT_EQ(none.capabilities.pair_group_sets[0] & (bit::all_groups(false) | bit::all_groups(true)),
            0u);
}

// Statements against the openers of a control file: the engine's first fit
// is the expected one and the plain matcher's. The cases lean on the
// shortcuts: the last part of a pattern tried only where it can end the
// statement, the places after a star found by the byte that must follow
// it, a star that ends a pattern, the last byte that turns a pattern away.
TEST(StatementMatching, FirstFitAsThePlainMatcherFindsIt) {
  const std::string kWords = "<WORDS>,<PATTERNS>,<WORDCHARS>,\"$%\",<INDENT>,";
  struct Case {
    std::string openers;
    std::string statement;
    std::int64_t expected;
  };
  const std::vector<Case> cases = {
      {"IF * THEN", "IF X THEN", 0},
      {"IF * THEN", "IF THEN", 0},
      {"IF * THEN", "IFX THEN", -1},
      {"IF * THEN", "IF X THENX", -1},
      {"IF * THEN", "IF X THEM", -1},
      {"IF * THEN", "IF A THEN B THEN", 0},
      {"IF * THEN", "IF A THEN B", -1},
      {"* THEN", "THEN", 0},
      {"* THEN", "XTHEN", -1},
      {"* THEN", "X THEN THEN", 0},
      {"*THEN", "IF X THEN", 0},
      {"*THEN", "IF XTHEN", -1},
      {"*THEN", "THEN", 0},
      {"*$THEN", "IF X$THEN", -1},
      {"*$THEN", "IF X $THEN", 0},
      {"* X THEN", "IF A X THEN", 0},
      {"* X THEN", "IF AX THEN", -1},
      {"* X THEN", "IF A XTHEN", -1},
      {"IF * THEN @*", "IF A THEN B", 0},
      {"IF * THEN @*", "IF A THEN B C", 0},
      {"IF * THEN @*", "IF A THEN", -1},
      {"IF * THEN @*", "IF A THEN THEN B", 0},
      {"IF * THEN @*", "IF THENX THEN", -1},
      {"IF * THEN * END IF", "IF A THEN B END IF", 0},
      {"IF * THEN * END IF", "IF A THEN END IF", 0},
      {"IF * THEN * END IF", "IF A THEN B ENDIF", -1},
      {"IF * THEN * END IF", "IF A THEN B END IF C END IF", 0},
      {"* A * B * C", "A B C", 0},
      {"* A * B * C", "X A Y C B", -1},
      {"*B*B*B*B*B*B*B*B*B*C", "BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", -1},
      {"FOR, * THEN, IF * THEN", "IF X THEN", 1},
      {"FOR, IF", "FORX", -1},
      {"FOR, IF", "IF(X)", 1},
      {"@ = *", "X$ = 1", 0},
  };
  for (const Case& c : cases) {
    const ControlSettings settings = settings_from(kWords + c.openers + ",");
    const Capabilities& caps = settings.capabilities;
    EXPECT_EQ(first_fit(caps, caps.indent, c.statement), c.expected)
        << c.openers << " / " << c.statement;
    EXPECT_EQ(reference::first_pattern_fit(caps, caps.indent, c.statement), c.expected)
        << c.openers << " / " << c.statement;
  }
  // Without whole words a word may stand inside another.
  const ControlSettings loose = settings_from("<PATTERNS>,<INDENT>,* THEN,");
  EXPECT_EQ(first_fit(loose.capabilities, loose.capabilities.indent, "XTHEN"), 0);
}

// Plain entries, which are mostly told by their first eight bytes at once:
// an entry that is all of its head and the statement's start fits unless,
// under whole words, its last word goes on in the statement; one longer
// than its head, or that differs at a blank, is matched further.
TEST(StatementMatching, PlainEntriesFitAsThePlainMatcherFindsThem) {
  const std::vector<FitCase> cases = {
      {"IF", "IF", 0, 0},
      {"IF", "IF X", 0, 0},
      {"IF", "IFX", -1, 0},
      {"IF", "I", -1, -1},
      {"IF", "IF(X)", 0, 0},
      {"IF(", "IF(X)", 0, 0},
      {"X$", "X$Y", -1, 0},
      {"X$", "X$ Y", 0, 0},
      {"END IF", "END IF", 0, 0},
      {"END IF", "END IFX", -1, 0},
      {"END IF", "ENDIF", -1, 0},
      {"END IF", "END I", -1, -1},
      {"END IF", "END", -1, -1},
      {"ABCDEFGH", "ABCDEFGH", 0, 0},
      {"ABCDEFGH", "ABCDEFGHI", -1, 0},
      {"ABCDEFGH", "ABCDEFGH I", 0, 0},
      {"ABCDEFGH", "ABCDEFG", -1, -1},
      {"ABCDEFGHI", "ABCDEFGH", -1, -1},
      {"ABCDEFGHI", "ABCDEFGHI", 0, 0},
      {"ABCDEFGHI", "ABCDEFGHX", -1, -1},
      {"ABCDEFGHI", "ABCDEFGHIJ", -1, 0},
      {"END SELECT", "END SELECT", 0, 0},
      {"END SELECT", "ENDSELECT", -1, 0},
      {"END SELECT", "END SELECTX", -1, 0},
      {"END SELECT", "END SELECT X", 0, 0},
      {"END SELECT", "END SELEC", -1, -1},
      {"END SELECT", "END SELECX", -1, -1},
      {"SELECT CASE", "SELECT CASE X", 0, 0},
      {"SELECT CASE", "SELECTCASE X", -1, 0},
      {"ABCDEFGH IJ", "ABCDEFGHIJ", -1, 0},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP", 0, 0},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOPQ", -1, 0},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOX", -1, -1},
      {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNO", -1, -1},
      {"ABCDEFGH(", "ABCDEFGH(X", 0, 0},
      {"ABCDEFGHIJKLMNO(", "ABCDEFGHIJKLMNO(X", 0, 0},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQ", 0, 0},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPX", -1, -1},
      {"ABCDEFGHIJKLMNOPQ", "ABCDEFGHIJKLMNOPQR", -1, 0},
      {"FORX, FOR", "FOR Y", 1, 1},
      {"FOR, FORX", "FORX", 1, 0},
      {"FOR, FORX", "FORXY", -1, 0},
  };
  expect_first_fits(cases, "");
}

// Patterns that are a star and then plain text, matched without the
// matcher: the text must end the statement, its blanks meeting one blank
// or none, its words whole under whole words.
TEST(StatementMatching, StarTailsFitAsThePlainMatcherFindsThem) {
  const std::vector<FitCase> cases = {
      {"* THEN", "IF X THEN", 0, 0},
      {"* THEN", "IF XTHEN", -1, 0},
      {"* THEN", "THEN", 0, 0},
      {"* THEN", "THENX", -1, -1},
      {"* THEN", "HEN", -1, -1},
      {"* THEN", "IF X THEN Y", -1, -1},
      {"* THEN", "X THEN THEN", 0, 0},
      {"*THEN", "IF X THEN", 0, 0},
      {"*THEN", "IF XTHEN", -1, 0},
      {"* A B", "X A B", 0, 0},
      {"* A B", "X AB", -1, 0},
      {"* A B", "XA B", -1, 0},
      {"* A B", "A B", 0, 0},
      {"* A B", "AB", -1, 0},
      {"* X$", "Y X$", 0, 0},
      {"* X$", "YX$", -1, 0},
      {"* (X)", "Y(X)", 0, 0},
      {"* DO, * THEN", "IF X THEN", 1, 1},
      {"* THEN, IF *", "IF X THEN", 0, 0},
      // (A lone such pattern of up to eight bytes after its star is told
      // by a statement's last eight bytes where it has as many.)
      {"* THEN", "IF LONGER THEN", 0, 0},
      {"* THEN", "IF X  THEN", 0, 0},
      {"*THEN", "PRINT AUTHEN", -1, 0},
      {"* THEN", "PRINT AUTHEN", -1, 0},
      {"* THEN", "IF X THEN ELSE", -1, -1},
      {"* AB", "XXXXXXAB", -1, 0},
      {"* ABCDEFG", "XX ABCDEFG", 0, 0},
      {"* ABCDEFG", "XXABCDEFG", -1, 0},
      {"* ABCDEFGH", "XX ABCDEFGH", 0, 0},
      {"* ABCDEFGH", "XXABCDEFGH", -1, 0},
  };
  expect_first_fits(cases, "<PATTERNS>,");
}

// The continuation marks, most statements turned away by their last byte.
TEST(StatementMatching, ContinuationMarksEndAStatement) {
  const ControlSettings settings = settings_from("<CONTINUE>,_,-&,<INDENT>,IF,");
  const Capabilities& caps = settings.capabilities;
  for (const auto& [statement, ends] : std::vector<std::pair<std::string, bool>>{
           {"X _", true}, {"_", true}, {"X -&", true}, {"X&", false}, {"&", false}, {"-&", true},
           {"X", false}, {"", false}}) {
    EXPECT_EQ(ends_with_continuation(caps, statement), ends) << statement;
    EXPECT_EQ(ends_with_any(caps.continuation, statement), ends) << statement;
  }
}

// Random patterns and statements over a few bytes that matter to the
// matcher: the engine's first fit is the plain matcher's on every one.
TEST(StatementMatching, AgreesWithThePlainMatcherOnRandomPatterns) {
  std::mt19937 random(20261224);
  auto pick = [&](std::string_view bytes, std::size_t most) {
    std::string text;
    const std::size_t size = 1 + random() % most;
    for (std::size_t k = 0; k < size; ++k) text += bytes[random() % bytes.size()];
    return text;
  };
  for (int round = 0; round < 3000; ++round) {
    const bool words = round % 2 == 0;
    std::string pattern = pick("AB *@", 7);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    while (!pattern.empty() && pattern.back() == ' ') pattern.pop_back();
    if (pattern.empty()) continue;
    const ControlSettings settings =
        settings_from(std::string(words ? "<WORDS>," : "") + "<PATTERNS>,<INDENT>," + pattern + ",");
    const Capabilities& caps = settings.capabilities;
    // A statement as the cutter makes it: single blanks, none at its ends.
    std::string statement;
    for (char c : pick("AB  ", 12)) {
      if (c != ' ' || (!statement.empty() && statement.back() != ' ')) statement += c;
    }
    while (!statement.empty() && statement.back() == ' ') statement.pop_back();
    if (statement.empty()) continue;  // (the cutter makes none)
    EXPECT_EQ(first_fit(caps, caps.indent, statement),
              reference::first_pattern_fit(caps, caps.indent, statement))
        << pattern << " / " << statement << (words ? " (whole words)" : "");
  }
}

// The set tables turn a statement away from a set only where no entry of
// it fits: random statements over the bytes that begin and end the entries
// of a control file with every kind of set.
TEST(StatementMatching, SetTablesTurnAwayOnlyWhatNoEntryFits) {
  const ControlSettings settings = settings_from(
      "<WORDS>,<PATTERNS>,<INDENT>,IF * THEN,FOR,<OUTDENT>,END IF,NEXT,<INOUTDENT>,ELSE,"
      "<ONELINE>,IF * THEN * END IF,<FINAL>,SYSTEM,<TAKESLINE>,IF * THEN @*,<HANGING>,* THEN,"
      "<SIBLING>,CASE,<ENDEDBY>,END SELECT,<HEADER>,DEF,");
  const Capabilities& caps = settings.capabilities;
  std::vector<std::pair<const EntrySet*, std::uint64_t>> sets = {
      {&caps.indent, SetBit::indent},       {&caps.outdent, SetBit::outdent},
      {&caps.in_out, SetBit::in_out},       {&caps.one_line, SetBit::one_line},
      {&caps.final, SetBit::final},         {&caps.takes_line, SetBit::takes_line},
      {&caps.hanging, SetBit::hanging}};
  for (std::size_t g = 0; g < caps.siblings.size(); ++g) {
    sets.emplace_back(&caps.siblings[g].openers, SetBit::group(g, false));
    sets.emplace_back(&caps.siblings[g].enders, SetBit::group(g, true));
  }
  const std::vector<std::string> words = {"IF", "X", "THEN", "END", "FOR", "NEXT", "ELSE",
                                          "SYSTEM", "CASE", "SELECT", "DEF", "Y1"};
  std::mt19937 random(7);
  std::size_t fits = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string statement;
    for (std::size_t k = 0, n = 1 + random() % 5; k < n; ++k) {
      if (!statement.empty()) statement += ' ';
      statement += words[random() % words.size()];
    }
    const std::uint64_t may = sets_that_may_fit(caps, statement);
    for (const auto& [set, bit] : sets) {
      const std::int64_t fit = first_fit(caps, *set, statement);
      ASSERT_EQ(fit, reference::first_pattern_fit(caps, *set, statement)) << statement;
      EXPECT_TRUE(fit < 0 || (may & bit) != 0) << statement;
      EXPECT_EQ(first_fit_among(caps, may, bit, *set, statement), fit) << statement;
      EXPECT_EQ(first_fit_of(caps, bit, *set, statement_key(caps, statement)), fit) << statement;
      EXPECT_TRUE(fit < 0 || (bit & kPairSets) == 0 ||
                  (structure_sets_by_pair_of(caps, statement) & bit) != 0)
          << statement;
      // The sets that apply keeps in one load, and those it asks before the
      // openers.
      const std::uint64_t kept =
          may & caps.sets_kept_by_pair[structure_sets_by_pair_of(caps, statement)];
      EXPECT_TRUE(fit < 0 || (bit & kStructureSets) == 0 || (kept & bit) != 0) << statement;
      EXPECT_TRUE(fit < 0 || (bit & (SetBit::indent | SetBit::in_out)) != 0 ||
                  (bit & kStructureSets) == 0 || (kept & kClosingSets & bit) != 0)
          << statement;
      fits += fit >= 0 ? 1 : 0;
    }
  }
  EXPECT_GT(fits, 1000u);  // (the statements do fit, often)
}

}  // namespace
}  // namespace colvane
