/*
 * Runs parse_command_line over two tables of argument lists, one of accepted lines and one mostly
 * of refused ones, and compares the help text with option_table. summary and words_of flatten a
 * parsed line into short strings, so that a case fits in one row. The table tests use EXPECT with
 * the arguments as label, so a failing row is named and the rows after it still run.
 */
#include "run/options.h"

#include <gtest/gtest.h>

namespace colvane {
namespace {

// The options a command line sets, in a few letters, to compare tables of cases.
std::string summary(const Options& o) {
  // The letters come in this fixed order, not in that of the arguments: "-qir" gives "irq". Each
  // text option brings its own leading blank, hence " m=gnu" when it stands alone.
  std::string text;
  if (o.help) text += "h";
  if (o.version) text += "v";
  if (o.in_place) text += "i";
  if (o.recursive) text += "r";
  if (o.check) text += "c";
  if (o.diff) text += "d";
  if (o.quiet) text += "q";
  if (!o.messages.empty()) text += " m=" + o.messages;
  if (!o.stdin_name.empty()) text += " n=" + o.stdin_name;
  // Goes through jobs_asked, so the row "-qj12" checks the conversion too and gives "q j=12".
  if (!o.jobs.empty()) text += " j=" + std::to_string(jobs_asked(o));
  return text;
}

std::string words_of(const CommandLine& line) {
  std::string text;
  // The brackets show where words end: one word "a b" gives [a b], two give [a][b].
  for (const CommandWord& word : line.words) text += "[" + word.typed + "]";
  return text;
}

TEST(Options, Accepted) {
  struct Case {
    std::vector<std::string> args;
    std::string options;
    std::string words;
  };
  // Some rows fix where the options end: in "-q -- -- B" the first "--" ends them and the second
  // is the control file.
  const std::vector<Case> cases = {
      {{"A.CTL", "B", "C"}, "", "[A.CTL][B][C]"},
      {{"-h"}, "h", ""},
      {{"--help", "--version"}, "hv", ""},
      {{"-i", "A.CTL", "x.bas", "y.bas", "'*.BAS'", "-z"},
       "i",
       "[A.CTL][x.bas][y.bas]['*.BAS'][-z]"},
      {{"-qir", "A.CTL", "*.BAS"}, "irq", "[A.CTL][*.BAS]"},
      {{"--check", "--diff", "A.CTL", "a", "b", "c", "d"}, "cd", "[A.CTL][a][b][c][d]"},
      {{"--messages=gnu", "A.CTL", "B"}, " m=gnu", "[A.CTL][B]"},
      {{"--messages", "gnu", "A.CTL"}, " m=gnu", "[A.CTL]"},
      {{"--stdin-name", "src/a.bas", "A.CTL", "-", "-"}, " n=src/a.bas", "[A.CTL][-][-]"},
      {{"--stdin-name=x y", "A.CTL", "-"}, " n=x y", "[A.CTL][-]"},
      {{"--", "-x.ctl", "B"}, "", "[-x.ctl][B]"},
      {{"-q", "--", "--", "B"}, "q", "[--][B]"},
      {{"A.CTL", "-q"}, "", "[A.CTL][-q]"},
      {{"A.CTL", "-", "out"}, "", "[A.CTL][-][out]"},
      {{"-j", "1", "A.CTL", "B", "C"}, " j=1", "[A.CTL][B][C]"},
      {{"-qj12", "A.CTL"}, "q j=12", "[A.CTL]"},
      {{"--jobs=256", "A.CTL"}, " j=256", "[A.CTL]"},
  };
  for (const Case& c : cases) {
    CommandLine line = parse_command_line(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(line.error, "") << label;
    EXPECT_EQ(summary(line.options), c.options) << label;
    EXPECT_EQ(words_of(line), c.words) << label;
  }
}

TEST(Options, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
    bool usage_after;
  };
  // Two rows expect no error: the empty command line, and --stdin-name with "-" as the last input
  // under --diff. The values 0 and 257 lie just outside the range of -j.
  const std::vector<Case> cases = {
      {{"-x", "A.CTL"}, "unknown option -x", false},
      {{"-qx"}, "unknown option -x", false},
      {{"--frobnicate"}, "unknown option --frobnicate", false},
      {{"--help=yes"}, "--help takes no value", false},
      {{"--stdin-name"}, "--stdin-name needs a value (--stdin-name=NAME)", false},
      {{"--messages=json", "A.CTL"}, "unknown message format json (--messages=gnu)", false},
      {{"-i", "--check", "A.CTL"},
       "-i writes files and --check/--diff write none: give one of them",
       false},
      {{"-r", "A.CTL", "*.BAS"}, "-r needs -i, --check or --diff", false},
      {{"-", "A.BAS"}, "the control file cannot be standard input", false},
      {{"-i", "A.CTL", "-"},
       "-i cannot replace standard input (use ./- for a file named -)",
       false},
      {{"--check", "A.CTL", "-", "B.BAS", "-"},
       "- can stand once, for standard input (use ./- for a file named -)",
       false},
      {{"--diff", "--stdin-name=n", "A.CTL", "B.BAS", "-"}, "", false},
      {{"-q"}, "no control file given", false},
      {{"--"}, "no control file given", false},
      {{}, "", false},
      {{"--stdin-name=n", "A.CTL", "A.BAS"}, "--stdin-name needs - as the input", false},
      {{"-j", "0", "A.CTL"}, "-j takes a number of workers from 1 to 256, not 0", false},
      {{"-j257", "A.CTL"}, "-j takes a number of workers from 1 to 256, not 257", false},
      {{"--jobs=two", "A.CTL"}, "-j takes a number of workers from 1 to 256, not two", false},
      {{"-j"}, "-j needs a value", false},
      {{"A.CTL", "a b", "c", "d"},
       "4 words given ('A.CTL' 'a b' 'c' 'd'), at most 3: quote a mask so that the shell passes it "
       "on as it stands, as in colvane CTL '*.BAS', or use -i for many files",
       true},
  };
  for (const Case& c : cases) {
    CommandLine line = parse_command_line(c.args);
    EXPECT_EQ(line.error, c.error) << ::testing::PrintToString(c.args);
    // True in the last row alone: four words without -i, --check or --diff.
    EXPECT_EQ(line.usage_after, c.usage_after) << ::testing::PrintToString(c.args);
  }
}

TEST(Options, HelpListsEveryOption) {
  std::vector<std::string> help = help_lines();
  std::string text;
  // The line end keeps a match from running across two help lines.
  for (const std::string& line : help) text += line + "\n";
  for (const OptionEntry& entry : option_table()) {
    // -i, -r and -q have no long name and are looked up by the short one.
    std::string_view name = entry.long_name.empty() ? entry.short_name : entry.long_name;
    EXPECT_NE(text.find(std::string(name)), std::string::npos) << name;
    EXPECT_NE(text.find(std::string(entry.help)), std::string::npos) << name;
  }
  std::vector<std::string> usage = usage_lines();
  // Reads as many elements of help as usage has, so help must not be shorter; help_lines begins
  // with the usage lines and adds after them.
  EXPECT_TRUE(std::equal(usage.begin(), usage.end(), help.begin()));
}

}  // namespace
}  // namespace colvane
