// The command line end to end: one word per argument, the options, and the
// invocations without options, which must give what they always gave.
#include <gtest/gtest.h>

#include <map>

#include "harness.h"

namespace blackbox {
namespace {

// COLVANE_VERSION has to be a string literal, since it is joined to its neighbours at compile
// time, and so the expected text follows the version being built. The tests look for this text on
// standard output when there are no arguments or help is asked for, and on standard error, behind
// the complaint, when too many words are given.
const std::string kUsage = "Colvane " COLVANE_VERSION
                           " - reindents program source as a control file describes it\n"
                           "\n"
                           "Syntax:\n"
                           "To Original File - Colvane <control file> <input mask>\n"
                           "To Output File   - Colvane <control file> <input file> <output file>\n";

// Lines after one that opens with IF move in by one step of three columns until END IF takes the
// step back. Thus the three lines of kMessy, at columns 2, 0 and 6, come out in kTidy at 0, 3 and
// 0. Three lines are also why the runs below report "Line  3".
const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kMessy = crlf({"  IF A", "x", "      END IF"});
const std::string kTidy = crlf({"IF A", "   x", "END IF"});

using Files = std::map<std::string, std::string>;

// Every file of the sandbox's top directory with its bytes.
Files files_of(const Sandbox& box) {
  // Being a sorted map, the result does not depend on the order in which the sandbox lists its
  // names. One comparison of two such maps fails on a changed file, a missing one and a leftover
  // one alike.
  Files files;
  for (const std::string& name : box.list()) files[name] = box.read(name);
  return files;
}

// The failure stop's line, after the line end that the console shows first.
std::string failure(const std::string& message, const std::string& address) {
  // The two blanks before "at" are part of the expected text. The line end shown before the
  // message is not added here: each caller writes it, after "Processing A.BAS " when the console
  // had got that far, or alone when nothing was shown yet.
  return message + " in module COLVANE  at address " + address + "\n";
}

// What the shell hands over: each argument one word, whatever it holds.
TEST(CommandLine, EachArgumentIsOneWord) {
  // `before` adds to the files that every case starts with, and `out` is the whole of standard
  // output.
  struct Case {
    std::string label;
    std::vector<std::string> args;
    Files before;
    std::string out;
    int status;
    Files changed;  // the files that differ after the run; every other stays
  };
  const Files base = {{"S.CTL", kControl}, {"A.BAS", kMessy}, {"B.BAS", kMessy}};
  // Several cases carry decoys. Split at its blank, "my prog.bas" would lead to the files "my" and
  // "prog.bas", which must stay messy; split at its tab, "s.ctl\tA.BAS" would make a valid
  // three-word run that writes A.BAS over B.BAS. The two ambiguous cases type a spelling that
  // matches neither file exactly but both when case is ignored, so they need a file system that
  // tells "foo.bas" from "Foo.bas".
  const std::vector<Case> cases = {
      {"an unquoted mask of three matches",
       {"S.CTL", "A.BAS", "B.BAS", "C.BAS"},
       {{"C.BAS", kMessy}},
       "",
       2,
       {}},
      {"a blank inside a name",
       {"S.CTL", "my prog.bas"},
       {{"my", kMessy}, {"prog.bas", kMessy}, {"my prog.bas", kMessy}},
       "Processing MY PROG.BAS   Line  3\n",
       0,
       {{"my prog.bas", kTidy}}},
      {"a tab inside the control file's name",
       {"s.ctl\tA.BAS", "B.BAS"},
       {},
       "S.CTL\tA.BAS Indent File not found...\n",
       1,
       {}},
      {"the output is the control file",
       {"S.CTL", "A.BAS", "s.ctl"},
       {},
       "Processing A.BAS \n" + failure("File already open", "0101:0150"),
       1,
       {}},
      {"an input ambiguous but for case",
       {"S.CTL", "fOO.bas", "OUT.BAS"},
       {{"foo.bas", kMessy}, {"Foo.bas", kMessy}},
       "\n" + failure("Bad file name", "0101:0110"),
       1,
       {}},
      {"an output ambiguous but for case",
       {"S.CTL", "A.BAS", "fOO.bas"},
       {{"foo.bas", "1"}, {"Foo.bas", "2"}},
       "Processing A.BAS \n" + failure("Bad file name", "0101:0166"),
       1,
       {}},
  };
  for (const Case& c : cases) {
    // A new sandbox for each case keeps the files one run writes from being found by the next.
    Sandbox box;
    Files before = base;
    // insert() leaves a name that is already there alone, so a case can add files but cannot give
    // S.CTL, A.BAS or B.BAS other contents this way.
    before.insert(c.before.begin(), c.before.end());
    for (const auto& [name, bytes] : before) box.write(name, bytes);
    Result result = box.run(c.args);
    EXPECT_EQ(result.out, c.out) << c.label;
    EXPECT_EQ(result.exit_status, c.status) << c.label;
    // Starting from the files before the run means that a case with an empty `changed` demands an
    // untouched directory. That is how the failing cases show that nothing was written or left
    // behind.
    Files after = before;
    for (const auto& [name, bytes] : c.changed) after[name] = bytes;
    EXPECT_EQ(files_of(box), after) << c.label;
  }
}

// None of the .BAS files exists here, so the words must be counted before any file is looked for.
// "C D.BAS" counts as one word, which makes four and not five, and the quotes in the message show
// where each word ends.
TEST(CommandLine, MoreThanThreeWordsNameWhatWasGivenAndHowToQuote) {
  Sandbox box;
  box.write("S.CTL", kControl);
  Result result = box.run({"S.CTL", "A.BAS", "B.BAS", "C D.BAS"});
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "colvane: 4 words given ('S.CTL' 'A.BAS' 'B.BAS' 'C D.BAS'), at most 3: quote a mask "
            "so that the shell passes it on as it stands, as in colvane CTL '*.BAS', or use -i "
            "for many files\n" +
                kUsage);
  EXPECT_EQ(result.exit_status, 2);
}

TEST(CommandLine, OptionsBeforeTheControlFile) {
  struct Case {
    std::vector<std::string> args;
    std::string out_begins;  // standard output begins so (all of it when `whole`)
    bool whole;
    // An empty string demands that standard error be silent; any other is compared only as far as
    // it reaches, so the last case can stop before the directories, which differ between
    // installations.
    std::string err;
    int status;
  };
  // Mistakes in the options end with 2, a control file that cannot be found with 1. Help wins over
  // the file names after it and leaves A.BAS alone. After "--" a leading dash no longer makes an
  // option, so "--version" is looked up as a control file, yet a lone "-" still means standard
  // input there.
  const std::vector<Case> cases = {
      {{"--version"}, "colvane " COLVANE_VERSION "\n", true, "", 0},
      {{"-h"}, kUsage + "Quote a mask", false, "", 0},
      {{"--help", "S.CTL", "A.BAS"}, kUsage + "Quote a mask", false, "", 0},
      {{"--hepl"},
       "",
       true,
       "colvane: unknown option --hepl (colvane --help lists the options)\n",
       2},
      {{"-x", "S.CTL", "A.BAS"},
       "",
       true,
       "colvane: unknown option -x (colvane --help lists the options)\n",
       2},
      {{"-r", "S.CTL", "*.BAS"},
       "",
       true,
       "colvane: -r needs -i, --check or --diff (colvane --help lists the options)\n",
       2},
      {{"-q"}, "", true, "colvane: no control file given (colvane --help lists the options)\n", 2},
      {{"--check", "--"},
       "",
       true,
       "colvane: no control file given (colvane --help lists the options)\n",
       2},
      {{"-i", "--", "-S.CTL", "-"},
       "",
       true,
       "colvane: -i cannot replace standard input (use ./- for a file named -) (colvane --help "
       "lists the options)\n",
       2},
      {{"--", "-S.CTL", "A.BAS", "OUT.BAS"}, "Processing A.BAS  Line  3\n", true, "", 0},
      {{"--", "--version"},
       "--VERSION Indent File not found...\n",
       true,
       "colvane: --version: no such control file here nor in ",
       1},
  };
  for (const Case& c : cases) {
    Sandbox box;
    // The control file's name begins with a dash, so it can be reached only behind "--". The S.CTL
    // that some cases name is never written: their complaint about the option has to come before
    // any search for the file.
    box.write("-S.CTL", kControl);
    box.write("A.BAS", kMessy);
    Result result = box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    if (c.whole) {
      EXPECT_EQ(result.out, c.out_begins) << label;
    } else {
      EXPECT_EQ(result.out.substr(0, c.out_begins.size()), c.out_begins) << label;
    }
    // A line naming the installed control-file directories is compared up to them.
    EXPECT_EQ(result.err.substr(0, c.err.empty() ? std::string::npos : c.err.size()), c.err)
        << label;
    EXPECT_EQ(result.exit_status, c.status) << label;
    Files expected = {{"-S.CTL", kControl}, {"A.BAS", kMessy}};
    // Two cases have four arguments, but only the one that writes OUT.BAS ends with 0; the other
    // is the refused "-i" with standard input.
    if (c.args.size() == 4 && c.status == 0) expected["OUT.BAS"] = kTidy;
    EXPECT_EQ(files_of(box), expected) << label;
  }
}

// The invocations of the README's tour and their kin, without options, with
// the shipped control files as they stand: standard output, files and exit
// status. (The next test holds them to what they gave before options came.)
TEST(CommandLine, InvocationsWithoutOptionsAreUnchanged) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
    Files changed;  // name -> bytes, or "=path" for a file of the source tree
  };
  const std::string upper_errors =
      crlf({"LOOP without DO in line  17", "Expecting NEXT... missing WHILE structure in line  14",
            "Unbalanced Quotes in line  27",
            "Expecting END FUNCTION... missing FUNCTION structure in line  34"});
  // A replacement in place pads the name so that "Line" starts at one column: LEDGER.PRG has 10
  // characters and 4 blanks, STOCK.PAS 9 and 5. With an output file there are always two blanks.
  // Typing the temporary file's name as the output, in any case, replaces the input instead. A
  // mask that finds nothing ends silently with 0, while a missing input named with an output gives
  // a message and 1.
  const std::vector<Case> cases = {
      {{}, kUsage, 0, {}},
      {{"BASIC.CTL", "GRADES.BAS", "GRADES.NEW"},
       "Processing GRADES.BAS  Line  42\n"
       "LOOP without DO in line  17\n"
       "Expecting NEXT... missing WHILE structure in line  14\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       0,
       {{"GRADES.NEW", "=examples/GRADES.OUT"}}},
      {{"basic.ctl", "grades.bas", "grades.new"},
       "Processing GRADES.BAS  Line  42\n"
       "LOOP without DO in line  17\n"
       "Expecting NEXT... missing WHILE structure in line  14\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       0,
       {{"grades.new", "=examples/GRADES.OUT"}}},
      {{"XBASE.CTL", "*.PRG"},
       "Processing LEDGER.PRG    Line  34\n"
       "Expecting ENDDO... missing DO CASE structure in line  11\n"
       "NEXT without FOR in line  33\n",
       0,
       {{"LEDGER.PRG", "=examples/LEDGER.OUT"}}},
      {{"PASCAL.CTL", "*.PAS"},
       "Processing STOCK.PAS     Line  55\n"
       "Expecting END... missing BEGIN structure in line  41\n",
       0,
       {{"STOCK.PAS", "=examples/STOCK.OUT"}}},
      {{"UPPER.CTL", "GRADES.BAS", "GRADES.UP"},
       "Processing GRADES.BAS  Line  42\n"
       "LOOP without DO in line  17\n"
       "Expecting NEXT... missing WHILE structure in line  14\n"
       "Unbalanced Quotes in line  27\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       0,
       {{"GRADES.UP", ""}, {"GRADES.ERR", upper_errors}}},
      {{"BASIC.CTL", "GRADES.BAS", "a!temp!!.tmp"},
       "Processing GRADES.BAS  Line  42\n"
       "LOOP without DO in line  17\n"
       "Expecting NEXT... missing WHILE structure in line  14\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       0,
       {{"GRADES.BAS", "=examples/GRADES.OUT"}}},
      {{"BASIC.CTL"}, "", 0, {}},
      {{"BASIC.CTL", "*.XYZ"}, "", 0, {}},
      {{"BASIC.CTL", " GRADES.BAS ", "\tG.NEW"},
       "Processing GRADES.BAS  Line  42\n"
       "LOOP without DO in line  17\n"
       "Expecting NEXT... missing WHILE structure in line  14\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       0,
       {{"G.NEW", "=examples/GRADES.OUT"}}},
      {{"STYLE.CTL", "GRADES.BAS"}, "STYLE.CTL Indent File not found...\n", 1, {}},
      {{"BASIC.CTL", "NONE.BAS", "OUT.BAS"}, "NONE.BAS is not found...\n", 1, {}},
      {{"BASIC.CTL", "GRADES.BAS", "grades.bas"},
       "Processing GRADES.BAS \n" + failure("File already open", "0101:0150"),
       1,
       {}},
      {{"BASIC.CTL", "GRADES.BAS", "NODIR/OUT.BAS"},
       "Processing GRADES.BAS \n" + failure("Path not found", "0101:0166"),
       1,
       {}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    Files before;
    for (const char* name : {"lang/BASIC.CTL", "lang/XBASE.CTL", "lang/PASCAL.CTL",
                             "examples/GRADES.BAS", "examples/LEDGER.PRG", "examples/STOCK.PAS"}) {
      std::string path = name;
      // Cutting at the first slash is enough for these paths: "lang/BASIC.CTL" becomes
      // "BASIC.CTL", the name the arguments use.
      before[path.substr(path.find('/') + 1)] = source_file(path);
    }
    // The added keywords take effect only as lines of their own, so BASIC.CTL has to end with a
    // line end.
    before["UPPER.CTL"] = before["BASIC.CTL"] + crlf({"<UPPER>", "<ERRFILE>"});
    for (const auto& [name, bytes] : before) box.write(name, bytes);
    Result result = box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, c.out) << label;
    EXPECT_EQ(result.exit_status, c.status) << label;
    Files after = before;
    for (const auto& [name, bytes] : c.changed) {
      // rfind with position 0 tests only the first character, so "=examples/STOCK.OUT" is read
      // from the source tree and anything else, the empty string included, is taken as the bytes
      // themselves.
      after[name] = bytes.rfind('=', 0) == 0 ? source_file(bytes.substr(1)) : bytes;
    }
    Files found = files_of(box);
    // The upper-cased output is shown in part by the tour; here its size
    // and two of its lines stand for it.
    if (found.count("GRADES.UP") != 0) {
      const std::string& up = found["GRADES.UP"];
      // The size depends on both GRADES.BAS and BASIC.CTL and has to be brought up to date when a
      // change to either alters the output.
      EXPECT_EQ(up.size(), 953u);
      // The opening comment keeps its small letters while the code after it is in capitals, so
      // this checks that upper-casing passes comments by.
      EXPECT_EQ(up.rfind("' GRADES.BAS - tally the grades of a class\r\nDECL", 0), 0u);
      EXPECT_NE(up.find("\r\nSUB REPORT (TOTAL!, COUNT%)\r\nSELECT CASE COUNT%\r\n"),
                std::string::npos);
      // The case lists GRADES.UP with empty contents. Emptying it here, after its own checks, lets
      // the comparison below still prove that the file exists and that all the others are right.
      found["GRADES.UP"] = "";
    }
    EXPECT_EQ(found, after) << label;
  }
}

// The tour as it ran before options came, with the control files as they
// stood then (tests/older_lang, which use none of the newer keywords) and
// the outputs those runs made: standard output, files and exit status.
TEST(CommandLine, OlderControlFilesGiveWhatTheyGave) {
  // There is no status field because each of these runs must end with 0.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    Files changed;  // name -> bytes, or "=path" for a file of the source tree
  };
  // Shared by the runs that name an output file. The in-place run spells its text out, since its
  // name is padded with two more blanks.
  const std::string grades =
      "Processing GRADES.BAS  Line  42\n"
      "Expecting LOOP... missing WHILE structure in line  14\n"
      "Expecting END FUNCTION... missing FUNCTION structure in line  34\n";
  const std::string upper_errors = crlf(
      {"Expecting LOOP... missing WHILE structure in line  14", "Unbalanced Quotes in line  27",
       "Expecting END FUNCTION... missing FUNCTION structure in line  34"});
  // The two UPPER.CTL cases expect the same GRADESUP.OUT, once as a new file and once over the
  // input, so both ways of writing must give identical bytes and the same GRADES.ERR.
  const std::vector<Case> cases = {
      {{"BASIC.CTL", "GRADES.BAS", "GRADES.NEW"},
       grades,
       {{"GRADES.NEW", "=tests/older_lang/GRADES.OUT"}}},
      {{"basic.ctl", "grades.bas", "grades.new"},
       grades,
       {{"grades.new", "=tests/older_lang/GRADES.OUT"}}},
      {{"BASIC.CTL", " GRADES.BAS ", "\tG.NEW"},
       grades,
       {{"G.NEW", "=tests/older_lang/GRADES.OUT"}}},
      {{"BASIC.CTL", "GRADES.BAS", "a!temp!!.tmp"},
       grades,
       {{"GRADES.BAS", "=tests/older_lang/GRADES.OUT"}}},
      {{"BASIC.CTL", "GRADES.BAS"},
       "Processing GRADES.BAS    Line  42\n"
       "Expecting LOOP... missing WHILE structure in line  14\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       {{"GRADES.BAS", "=tests/older_lang/GRADES.OUT"}}},
      {{"XBASE.CTL", "*.PRG"},
       "Processing LEDGER.PRG    Line  34\n"
       "Expecting ENDDO... missing DO CASE structure in line  11\n"
       "NEXT without FOR in line  33\n",
       {{"LEDGER.PRG", "=tests/older_lang/LEDGER.OUT"}}},
      {{"PASCAL.CTL", "*.PAS"},
       "Processing STOCK.PAS     Line  55\n"
       "Expecting END... missing RECORD structure in line  8\n"
       "Expecting END... missing CASE structure in line  33\n"
       "Expecting END... missing BEGIN structure in line  41\n",
       {{"STOCK.PAS", "=tests/older_lang/STOCK.OUT"}}},
      {{"UPPER.CTL", "GRADES.BAS", "GRADES.UP"},
       "Processing GRADES.BAS  Line  42\n"
       "Expecting LOOP... missing WHILE structure in line  14\n"
       "Unbalanced Quotes in line  27\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       {{"GRADES.UP", "=tests/older_lang/GRADESUP.OUT"}, {"GRADES.ERR", upper_errors}}},
      {{"UPPER.CTL", "*.BAS"},
       "Processing GRADES.BAS    Line  42\n"
       "Expecting LOOP... missing WHILE structure in line  14\n"
       "Unbalanced Quotes in line  27\n"
       "Expecting END FUNCTION... missing FUNCTION structure in line  34\n",
       {{"GRADES.BAS", "=tests/older_lang/GRADESUP.OUT"}, {"GRADES.ERR", upper_errors}}},
  };
  for (const Case& c : cases) {
    Sandbox box;
    Files before;
    for (const char* name :
         {"tests/older_lang/BASIC.CTL", "tests/older_lang/XBASE.CTL", "tests/older_lang/PASCAL.CTL",
          "examples/GRADES.BAS", "examples/LEDGER.PRG", "examples/STOCK.PAS"}) {
      std::string path = name;
      // These paths have up to two slashes, so the cut is at the last one:
      // "tests/older_lang/BASIC.CTL" becomes "BASIC.CTL".
      before[path.substr(path.rfind('/') + 1)] = source_file(path);
    }
    before["UPPER.CTL"] = before["BASIC.CTL"] + crlf({"<UPPER>", "<ERRFILE>"});
    for (const auto& [name, bytes] : before) box.write(name, bytes);
    Result result = box.run(c.args);
    std::string label = ::testing::PrintToString(c.args);
    EXPECT_EQ(result.out, c.out) << label;
    EXPECT_EQ(result.exit_status, 0) << label;
    Files after = before;
    for (const auto& [name, bytes] : c.changed) {
      after[name] = bytes.rfind('=', 0) == 0 ? source_file(bytes.substr(1)) : bytes;
    }
    EXPECT_EQ(files_of(box), after) << label;
  }
}

// Every option that --help lists stands in the README's table of options
// and in the manual page, under the name the help gives it.
TEST(CommandLine, EveryOptionOfTheHelpIsDocumented) {
  Sandbox box;
  Result help = box.run({"--help"});
  ASSERT_EQ(help.exit_status, 0);
  const std::string readme = source_file("README.md");
  const std::string page = source_file("doc/colvane.1");
  std::size_t listed = 0;
  std::size_t at = help.out.find("\nOptions:\n");
  ASSERT_NE(at, std::string::npos);
  at += std::string("\nOptions:").size();  // the line end before the first option
  // `at` rests on a line end between rounds, and ++at steps to the start of the next line, whose
  // end the search then finds.
  for (std::size_t end; (end = help.out.find('\n', ++at)) != std::string::npos; at = end) {
    std::string line = help.out.substr(at, end - at);
    // The list ends at the first line that does not begin with two blanks and a dash, so an
    // option's text that ran on to a second line would hide the options after it.
    if (line.rfind("  -", 0) != 0) break;
    // The names end where two blanks in a row begin the description; the search starts at 2 to
    // pass over the indentation.
    std::string names = line.substr(2, line.find("  ", 2) - 2);  // "-j, --jobs=N"
    for (std::size_t from = 0; from < names.size();) {
      std::size_t comma = names.find(", ", from);
      std::string name = names.substr(from, comma - from);
      // Drops the value, so that "--jobs=N" is looked for as "--jobs".
      name = name.substr(0, name.find_first_of(" ="));
      from = comma == std::string::npos ? names.size() : comma + 2;
      std::string roff;
      // The manual page writes each hyphen as a backslash and a hyphen, so "--jobs" is sought
      // there as "\-\-jobs".
      for (char c : name) roff += c == '-' ? "\\-" : std::string(1, c);
      ++listed;
      EXPECT_NE(page.find(roff), std::string::npos) << name << " is not in the manual page";
      if (name == "--") continue;  // the README says it in words
      // In the first cell of a row of the table: "| `-h`, `--help` |".
      bool in_readme = false;
      for (std::size_t row = readme.find("\n| `"); row != std::string::npos;
           row = readme.find("\n| `", row + 1)) {
        // `row` is at the line end before the table row, so row + 3 is the opening backquote, past
        // the bar and the blank. The cell runs to the next blank and bar, which keeps an option
        // that is only mentioned in a description from counting.
        std::string cell = readme.substr(row + 3, readme.find(" |", row + 3) - row - 3);
        // The character after the name must end it, so a longer option that begins the same way
        // does not pass for this one.
        for (const char* after : {"`", " ", "="}) {
          in_readme = in_readme || cell.find("`" + name + after) != std::string::npos;
        }
      }
      EXPECT_TRUE(in_readme) << name << " is not in the README's table of options";
    }
  }
  // Guards against a loop that stopped early: with few or no options read, the checks above would
  // pass without having tested much.
  EXPECT_GE(listed, 12u);
  // Each exit status must begin a table row in both documents: "| 2 | " in the README, and in the
  // manual page the number, a tab and the T{ that opens a text block.
  for (const char* status : {"0", "1", "2", "3"}) {
    EXPECT_NE(readme.find(std::string("\n| ") + status + " | "), std::string::npos) << status;
    EXPECT_NE(page.find(std::string("\n") + status + "\tT{\n"), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace blackbox
