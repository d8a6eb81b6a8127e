#include "control/control_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace colvane {
namespace {

// Control characters are spelled out so that a mismatch stays readable.
std::string visible(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      case '\x1a':
        out += "^Z";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void dump_list(std::string& out, std::string_view name, const KeywordList& list) {
  if (list.entries.empty()) return;
  out += ' ';
  out += name;
  out += '=';
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (i > 0) out += '|';
    out += visible(list.entries[i]);
  }
}

// Everything that differs from the defaults, plus the step, which is always
// shown; a failure shows only the failure.
std::string dump(const Status& status, const ControlSettings& settings) {
  if (!status.ok()) {
    std::string out = "failure=" + std::string(error_message(status.error));
    if (status.site != Site::load_control_tabs) out += " at a wrong site";
    return out;
  }
  std::string out = "step=" + std::to_string(settings.indent_step);
  dump_list(out, "indent", settings.lists[ListKind::indent]);
  dump_list(out, "outdent", settings.lists[ListKind::outdent]);
  dump_list(out, "inout", settings.lists[ListKind::in_out]);
  dump_list(out, "offdent", settings.lists[ListKind::offdent]);
  dump_list(out, "ondent", settings.lists[ListKind::ondent]);
  dump_list(out, "comment", settings.lists[ListKind::comment]);
  if (!settings.inline_marker.empty()) out += " marker=" + visible(settings.inline_marker);
  if (settings.case_mode == CaseMode::upper) out += " case=upper";
  if (settings.case_mode == CaseMode::lower) out += " case=lower";
  if (settings.comment_placement == CommentPlacement::out) out += " comments=out";
  if (settings.error_file) out += " errfile";
  return out;
}

struct Case {
  std::string text;
  std::string expected;
};

using std::string_literals::operator""s;  // for texts holding NUL

const std::vector<Case> kCases = {
    // The whole example, CR LF line ends.
    {"<INDENT>\r\nFOR\r\nWHILE\r\nIF\r\n<OUTDENT>\r\nNEXT\r\nWEND\r\nEND IF\r\n"
     "<INOUTDENT>\r\nELSE\r\n<COMMENT>\r\nREM\r\n<TABS>\r\n4\r\n<UPPER>\r\n",
     "step=4 indent=FOR|WHILE|IF outdent=NEXT|WEND|END IF inout=ELSE comment=REM case=upper"},
    {"", "step=3"},

    // Separators and quotes.
    {"<INDENT>\r\nFOR,NEXT\r\n", "step=3 indent=FOR|NEXT"},
    {"<INDENT>\r\n\"END, IF\"\r\n", "step=3 indent=END, IF"},
    {"<indent>  \r\n  for  \r\n", "step=3 indent=FOR"},
    {"<INDENT>\r\nFOR \t\r\n\t\tNEXT\r\n\t\"END IF\"X\r\n", "step=3 indent=FOR \\t|NEXT|END IF"},
    {"<INDENT>\r\n\"\tA,\r\nB\t\"\r\n", "step=3 indent=\\tA,\\r\\nB\\t"},
    {"<INDENT>\r\n\"FOR\"NEXT\r\n", "step=3 indent=FOR|NEXT"},
    {"<INDENT>\r\n\"FOR\"  ,NEXT", "step=3 indent=FOR|NEXT"},
    {"<OUTDENT>\r\n<INDENT> FOR\r\n", "step=3 outdent=<INDENT> FOR"},
    {"<INDENT>\r\nA\"B\r\n", "step=3 indent=A\"B"},

    // Sections and switches.
    {"FOR\r\n<NOTE>\r\nNEXT\r\n<LOWER>\r\n<ERRFILE>\r\n<COMMENTOUT>\r\n",
     "step=3 case=lower comments=out errfile"},
    {"<INDENT>,FOR,<ERRFILE>,WHILE,<COMMENTOUT>,<COMMENTIN>,<UPPER>",
     "step=3 indent=FOR|WHILE case=upper errfile"},
    {"<INLINECOMM>\r\n'\r\n<inlinecomm>\r\n// x\r\n<OFFDENT>,DATA",
     "step=3 offdent=DATA marker=// X"},

    // The indent step.
    {"<TABS>\r\n2\r\n5\r\n", "step=5"},
    {"<TABS>\r\n0\r\n", "step=0"},
    {"<TABS>\r\n004\r\n", "step=4"},
    {"<TABS>\r\n5\r\n12A\r\n", "step=3"},
    {"<TABS>\r\n5\r\n-2\r\n", "step=3"},
    {"<TABS>\r\n32767\r\n", "step=32767"},
    {"<TABS>\r\n32768\r\n", "failure=Overflow"},
    {"<TABS>\r\n99999X\r\n", "failure=Overflow"},

    // Line feeds in a CR file, Ctrl-Z, NUL.
    {"<INDENT>\r\nFOR\nNEXT,WEND\n\r\nIF\n", "step=3 indent=FORNEXT|WENDIF"},
    {"<INDENT>,FOR\nNEXT\n\r", "step=3 indent=FORNEXT"},
    {"<INDENT>\r\nFOR\r\n\x1aNEXT\r\n", "step=3 indent=FOR"},
    {"<IND\0ENT>\r\nF\0OR\0\r\n"s, "step=3 indent=FOR"},

    // LF files: a line feed and no carriage return at the start.
    {"<INDENT>\nFOR\nWHILE\n<OUTDENT>\nNEXT\n\n<TABS>\n4\n<UPPER>\n",
     "step=4 indent=FOR|WHILE outdent=NEXT case=upper"},
    {"<INDENT>\n\"END,\nIF\"\nFOR,NEXT\n\t\"A\"B\nX", "step=3 indent=END,\\nIF|FOR|NEXT|A|X"},
    {"<INDENT>\n\"FOR\"  \nNEXT", "step=3 indent=FOR|NEXT"},
    {"<INDENT>\nFOR\n\x1a\r\nNEXT\r\n", "step=3 indent=FOR"},
    {"<INDENT>\nFOR\0\n\0NEXT"s, "step=3 indent=FOR|NEXT"},
    {"<INDENT>\n" + std::string(70000, ' ') + "\nFOR\r\nNEXT\n", "step=3 indent=FOR\\r"
     "|NEXT"},

    // A byte-order mark does not hide the first keyword.
    {"\xEF\xBB\xBF<INDENT>\r\nFOR\r\n", "step=3 indent=FOR"},
    {"\xEF\xBB\xBF<INDENT>\nFOR\n", "step=3 indent=FOR"},
    {"<INDENT>\r\n\xEF\xBB\xBF" "FOR\r\n", "step=3 indent=\xEF\xBB\xBF" "FOR"},

    // Empty items and trailing blanks.
    {"<INDENT>\r\n\r\n   \r\nFOR,\r\n,,\r\nNEXT  ,   ", "step=3 indent=FOR|NEXT"},
};

TEST(ControlLoaderTest, ParsesControlText) {
  for (const Case& c : kCases) {
    ControlSettings settings;
    add_entry(settings.lists[ListKind::indent],
              "STALE");  // must not survive: loading starts from defaults
    settings.indent_step = 9;
    Status status = parse_control_text(c.text, settings);
    EXPECT_EQ(dump(status, settings), c.expected) << "control text: " << visible(c.text);
  }
}

}  // namespace
}  // namespace colvane

namespace colvane {
namespace {

// The keywords for real code: each group, pair and variant where it belongs,
// switches in every variant, and none of it without its keywords.
TEST(ControlLoaderTest, CapabilitiesForRealCode) {
  ControlSettings plain;
  ASSERT_TRUE(parse_control_text("<INDENT>,IF * THEN,<COMMENT>,*,(*", plain).ok());
  EXPECT_FALSE(uses_capabilities(plain));

  ControlSettings s;
  ASSERT_TRUE(parse_control_text(
                  "<WORDS>,<PATTERNS>,<WORDCHARS>,\"$%\",<SEPARATOR>,:,<BLOCK>,{,},(*,*),"
                  "<SIBLING>,CASE,<UNDER>,SELECT CASE,<SIBLING>,VAR,TYPE,<ENDEDBY>,BEGIN,"
                  "<HEADER>,SUB,<TABSTOP>,8,<INDENT>,IF * THEN,"
                  "<VARIANT>,<INDENT>,FOR,<UPPER>,<VARIANT>,<INDENT>,DO,<ERRFILE>",
                  s)
                  .ok());
  const Capabilities& caps = s.capabilities;
  EXPECT_TRUE(uses_capabilities(s));
  EXPECT_TRUE(caps.whole_words && caps.patterns && caps.word_char['%'] && !caps.word_char[':']);
  EXPECT_EQ(caps.separators, std::vector<std::string>{":"});
  ASSERT_EQ(caps.blocks.size(), 2u);
  EXPECT_EQ(caps.blocks[1].open + caps.blocks[1].close, "(**)");
  ASSERT_EQ(caps.siblings.size(), 3u);
  EXPECT_EQ(caps.siblings[0].parents, std::vector<std::string>{"SELECT CASE"});
  EXPECT_EQ(caps.siblings[1].openers.entries, (std::vector<std::string>{"VAR", "TYPE"}));
  EXPECT_EQ(caps.siblings[1].enders.entries, std::vector<std::string>{"BEGIN"});
  EXPECT_TRUE(caps.siblings[2].header && !caps.siblings[1].header);
  EXPECT_EQ(caps.tab_stop, 8);
  EXPECT_TRUE(caps.indent.wild[0]);
  // These settings are the first variant's; the switches of either variant
  // hold in both.
  ASSERT_EQ(s.variants.size(), 2u);
  EXPECT_EQ(s.lists[ListKind::indent].entries, (std::vector<std::string>{"IF * THEN", "FOR"}));
  EXPECT_EQ(s.variants[1].lists[ListKind::indent].entries,
            (std::vector<std::string>{"IF * THEN", "DO"}));
  for (const ControlSettings& variant : s.variants) {
    EXPECT_EQ(variant.case_mode, CaseMode::upper);
    EXPECT_TRUE(variant.error_file);
  }
}


// A variant whose own items all went to the structure lists says so; an
// item anywhere else (a list, a section, a group) does not, and switches,
// which hold in every variant, change nothing of it.
TEST(ControlLoaderTest, VariantsTellWhetherTheirOwnItemsAreListedOnly) {
  struct VariantCase {
    std::string items;  // the second variant's
    bool listed_only;
  };
  const std::vector<VariantCase> cases = {
      {"<INDENT>,SUB,<OUTDENT>,END SUB,<INOUTDENT>,ELSEIF", true},
      {"<NOTE>,a note,<UPPER>,<WORDS>", true},
      {"<COMMENT>,REM", false},
      {"<OFFDENT>,X", false},
      {"<TABS>,4", false},
      {"<INLINECOMM>,!", false},
      {"<SIBLING>,CASE", false},
      {"<HANGING>,* THEN", false},
      {"<INDENT>,SUB,<BLOCK>,{,}", false},
  };
  for (const VariantCase& c : cases) {
    ControlSettings s;
    ASSERT_TRUE(parse_control_text("<INDENT>,IF,<OUTDENT>,END IF,<VARIANT>,<INDENT>,FOR,<VARIANT>," +
                                       c.items,
                                   s)
                    .ok());
    ASSERT_EQ(s.variants.size(), 2u) << c.items;
    EXPECT_TRUE(s.variants[0].own_items_listed_only) << c.items;
    EXPECT_EQ(s.variants[1].own_items_listed_only, c.listed_only) << c.items;
  }
}

}  // namespace
}  // namespace colvane
