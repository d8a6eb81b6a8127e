// The shipped control files, loaded as the program loads them: every list
// holds what the language needs in the order that makes the first match the
// right one, and no line of a note leaks into the settings.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/control_loader.h"
#include "control/control_settings.h"

namespace colvane {
namespace {

using Words = std::vector<std::string>;

struct Expected {
  const char* file;
  Words indent, outdent, in_out, offdent, ondent, comment;
  const char* marker;
  std::size_t variants;  // style variants
};

const Expected kFiles[] = {
    {"BASIC.CTL",
     {"IF * THEN", "SELECT CASE", "DO", "FOR", "WHILE", "TYPE"},
     {"END IF", "END SELECT", "LOOP", "NEXT", "WEND", "END TYPE"},
     {"ELSEIF", "ELSE"},
     {},
     {},
     {"REM", "'"},
     "'",
     4},
    {"XBASE.CTL",
     {"DO WHILE", "WHILE", "IF", "DO CASE", "FOR", "BEGIN SEQUENCE", "DO WHILE", "WHILE", "IF",
      "DO CASE", "BEGIN SEQUENCE", "DO WHILE", "WHILE", "IF", "DO CASE"},
     {"ENDDO", "ENDDO", "ENDIF", "ENDCASE", "NEXT", "END SEQUENCE", "END", "END", "END", "END",
      "END", "ENDD", "ENDD", "ENDI", "ENDC"},
     {"ELSEIF", "ELSE", "RECOVER"},
     {"TEXT"},
     {"ENDTEXT"},
     {"*", "&&", "//", "NOTE"},
     "&&",
     4},
    {"PASCAL.CTL",
     {"* BEGIN *", "* BEGIN *", "* REPEAT *", "* CASE * OF *", "* RECORD *", "* ASM *",
      "* = OBJECT *", "OBJECT"},
     {"END.", "* END *", "* UNTIL *", "* END *", "* END *", "* END *", "* END *", "* END *"},
     {},
     {},
     {},
     {"{", "(*", "//"},
     "//",
     0},
};

std::string read_shipped(const std::string& name) {
  std::ifstream in(std::string(COLVANE_SOURCE_DIR) + "/lang/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

TEST(ShippedControlFiles, HoldTheirLanguagesKeywords) {
  for (const Expected& expected : kFiles) {
    SCOPED_TRACE(expected.file);
    ControlSettings settings;
    ASSERT_TRUE(parse_control_text(read_shipped(expected.file), settings).ok());
    EXPECT_EQ(settings.lists[ListKind::indent].entries, expected.indent);
    EXPECT_EQ(settings.lists[ListKind::outdent].entries, expected.outdent);
    EXPECT_EQ(settings.lists[ListKind::in_out].entries, expected.in_out);
    EXPECT_EQ(settings.lists[ListKind::offdent].entries, expected.offdent);
    EXPECT_EQ(settings.lists[ListKind::ondent].entries, expected.ondent);
    EXPECT_EQ(settings.lists[ListKind::comment].entries, expected.comment);
    EXPECT_EQ(settings.inline_marker, expected.marker);
    EXPECT_EQ(settings.indent_step, 3);
    // A case mode, comments at the margin or an error file are the user's
    // choice, not the language's.
    EXPECT_EQ(settings.case_mode, CaseMode::none);
    EXPECT_EQ(settings.comment_placement, CommentPlacement::in);
    EXPECT_FALSE(settings.error_file);
    // Every one describes its language with the capabilities for real code.
    EXPECT_TRUE(uses_capabilities(settings));
    EXPECT_TRUE(settings.capabilities.whole_words);
    EXPECT_TRUE(settings.capabilities.patterns);
    EXPECT_EQ(settings.capabilities.tab_stop, 8);
    EXPECT_EQ(settings.variants.size(), expected.variants);
    // Comments stand with the code after them where that agrees better
    // with the authors (BASIC, Pascal); Pascal cuts a statement before a
    // second structure word.
    const std::string name = expected.file;
    EXPECT_EQ(settings.capabilities.comment_next, name != "XBASE.CTL");
    EXPECT_EQ(settings.capabilities.cut_before.empty(), name != "PASCAL.CTL");
  }
}

// A line feed alone does not end an item, so a file that lost its carriage
// returns would run its lines together.
TEST(ShippedControlFiles, EveryLineEndsWithCarriageReturnAndLineFeed) {
  for (const Expected& expected : kFiles) {
    SCOPED_TRACE(expected.file);
    const std::string text = read_shipped(expected.file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_GT(at, 0u);
      EXPECT_EQ(text[at - 1], '\r') << "at byte " << at;
    }
  }
}

}  // namespace
}  // namespace colvane
