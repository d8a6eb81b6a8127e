// Copy mode end to end: the binary run in a fresh directory, its output
// file, standard output and exit status compared byte for byte.
#include <gtest/gtest.h>

#include "harness.h"

namespace blackbox {
namespace {

// Drives the program with small control files and inputs and compares what it prints, how it exits
// and what it leaves on disk with exact text. A test typically makes a Sandbox, writes the control
// and input files into it, runs the command there and then reads files back, so tests share only
// the constants below and can run in any order. Refusals are checked from both sides: the message
// and status, and also that existing files kept their bytes or that no output appeared. The last
// tests build inputs of over 4 MiB, to reach past the part of a file from which a style variant is
// chosen.
const std::string kUsage =
    "Colvane " COLVANE_VERSION " - reindents program source as a control file describes it\n"
    "\n"
    "Syntax:\n"
    "To Original File - Colvane <control file> <input mask>\n"
    "To Output File   - Colvane <control file> <input file> <output file>\n";

const std::string kTwelveControl = crlf({"<INDENT>", "IF", "WHILE", "<OUTDENT>", "END IF", "WEND",
                                         "<INOUTDENT>", "ELSE", "<OFFDENT>", ".OFF", "<ONDENT>",
                                         ".ON", "<COMMENT>", "REM", "<COMMENTOUT>", "<TABS>", "2"});

// An argument made only of blanks counts as no word at all, so it gives the same usage text and
// status 0 as an empty command line.
TEST(CopyMode, UsageWithoutWords) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{" \t "}}) {
    Sandbox box;
    Result result = box.run(args);
    EXPECT_EQ(result.out, kUsage);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_TRUE(box.list().empty());
  }
}

// The input is missing too, yet only the control file is reported, which fixes the order of the
// checks. A directory bearing the control file's name counts as not found.
TEST(CopyMode, MissingControlFileIsReportedInUpperCaseBeforeAnythingElse) {
  Sandbox box;
  box.mkdir("dir.ctl");
  for (const char* control : {"style.ctl", "dir.ctl"}) {
    Result result = box.run({control, "missing.bas", "out.bas"});
    EXPECT_EQ(result.out, std::string(control) == "dir.ctl" ? "DIR.CTL Indent File not found...\n"
                                                            : "STYLE.CTL Indent File not found...\n");
    EXPECT_EQ(result.exit_status, 1);
  }
  // The directory made above is still the sole entry, so neither failed run created out.bas.
  EXPECT_EQ(box.list(), std::vector<std::string>{"dir.ctl"});
}

TEST(CopyMode, WorkedExampleOfTwelveLines) {
  Sandbox box;
  box.write("STYLE.CTL", kTwelveControl);
  box.write("IN.BAS", crlf({"WHILE X", "IF A THEN", "B = 1", "      ELSE", "REM comment", "B = 2",
                            "END IF", ".OFF", "   DATA 1,2", ".ON", "C = 3", "WEND"}));
  Result result = box.run({"style.ctl", "in.bas", "OUT.BAS"});
  EXPECT_EQ(result.out, "Processing IN.BAS  Line  12\n");
  EXPECT_EQ(result.exit_status, 0);
  // With steps of 2, WHILE stands at 0, IF at 2 and B = 1 at 4; ELSE steps back to 2 for its own
  // line only, so the next B = 2 is at 4 again. REM stays at the margin. The .OFF line still gets
  // the current width 2, DATA loses its three blanks and goes to 0, and .ON brings width 2 back.
  EXPECT_EQ(box.read("OUT.BAS"),
            crlf({"WHILE X", "  IF A THEN", "    B = 1", "  ELSE", "REM comment", "    B = 2",
                  "  END IF", "  .OFF", "DATA 1,2", "  .ON", "  C = 3", "WEND"}));
  EXPECT_EQ(box.list(), (std::vector<std::string>{"IN.BAS", "OUT.BAS", "STYLE.CTL"}));
}

TEST(CopyMode, StructureDiagnosticsAndTheErrorFile) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF", "WHILE", "<OUTDENT>", "END IF", "WEND", "<TABS>", "2",
                           "<ERRFILE>"}));
  box.write("IN.BAS", crlf({"IF A THEN", "WHILE B", "X = 1", "END IF", "WEND", "WEND",
                            "IF C THEN", "Y = 2"}));
  Result result = box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
  const std::vector<std::string> messages = {
      "Expecting END IF... missing WHILE structure in line  2",
      "Expecting WEND... missing IF structure in line  1", "WEND without WHILE in line  6",
      "Expecting END IF... missing IF structure in line  7"};
  EXPECT_EQ(result.out, "Processing IN.BAS  Line  8\n" + messages[0] + "\n" + messages[1] +
                            "\n" + messages[2] + "\n" + messages[3] + "\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(box.read("IN.ERR"), crlf(messages));
  EXPECT_EQ(box.read("OUT.BAS"), crlf({"IF A THEN", "  WHILE B", "    X = 1", "  END IF", "WEND",
                                       "WEND", "IF C THEN", "Y = 2"}));
}

TEST(CopyMode, ErrorFileIsNamedAfterTheTypedInputAndEmptyWithoutDiagnostics) {
  Sandbox box;
  box.mkdir("src");
  box.write("S.CTL", crlf({"<ERRFILE>", "<UPPER>"}));
  box.write("src/foo.bas", crlf({"print \"x\""}));
  Result result = box.run({"S.CTL", "src/foo.bas", "out.bas"});
  EXPECT_EQ(result.out, "Processing SRC/FOO.BAS  Line  1\n");
  // The error file lands in the directory of the run, not in src, and keeps the lower case of the
  // typed name, although the Processing row shows that name in upper case.
  EXPECT_EQ(box.read("foo.err"), "");
  EXPECT_EQ(box.read("out.bas"), crlf({"PRINT \"x\""}));
}

// The error file takes its name from the input, so it may fall on the
// control file or on the output; either stops the run before the output is
// created.
TEST(CopyMode, AnErrorFileThatWouldReplaceTheControlFileOrTheOutputIsAlreadyOpen) {
  const std::string control = crlf({"<ERRFILE>"});
  const std::string old_output = crlf({"kept"});
  struct Case {
    const char* control_name;
    const char* output_name;
  } cases[] = {{"IN.ERR", "OUT.BAS"}, {"S.CTL", "IN.ERR"}, {"S.CTL", "in.err"}};
  // The typed input is in.bas while the files on disk are IN.ERR, so the clash has to be found
  // without regard to case. The cases cover the control file, the output in the same case and the
  // output in lower case.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.control_name) + " " + c.output_name);
    Sandbox box;
    box.write(c.control_name, control);
    box.write("IN.BAS", crlf({"x"}));
    box.write("OUT.BAS", old_output);
    // In the first case IN.ERR is the control file itself, and writing it here would replace the
    // control text the run needs.
    if (std::string(c.control_name) != "IN.ERR") box.write("IN.ERR", old_output);
    Result result = box.run({c.control_name, "in.bas", c.output_name});
    // Settled before anything is made or shown.
    EXPECT_EQ(result.out, "\nFile already open in module COLVANE  at address 0103:0204\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(box.read(c.control_name), control);
    EXPECT_EQ(box.read("OUT.BAS"), old_output);
    if (std::string(c.control_name) != "IN.ERR") {
      EXPECT_EQ(box.read("IN.ERR"), old_output);
    }
  }
}

TEST(CopyMode, QuoteAndStructureMessagesOfOneLine) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF", "WHILE", "<OUTDENT>", "END IF", "WEND", "<UPPER>",
                           "<ERRFILE>"}));
  box.write("IN.BAS", crlf({"if a", "wend \"x", "end if"}));
  Result result = box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.out,
            "Processing IN.BAS  Line  3\n"
            "Expecting WEND... missing IF structure in line  1\n"
            "\n"
            "Unbalanced Quotes in line  2\n"
            "END IF without IF in line  3\n");
  EXPECT_EQ(box.read("IN.ERR"), crlf({"Expecting WEND... missing IF structure in line  1",
                                      "Unbalanced Quotes in line  2",
                                      "END IF without IF in line  3"}));
}

// Comment lines that take the next code line's width: held back and
// written in their place, the first one after the byte-order mark, the
// last ones before the bytes after a Ctrl-Z, their messages before those
// of the line that decided their width; alike from standard input.
TEST(CopyMode, CommentLinesWaitingForTheNextCodeLine) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "FOR", "IF", "<OUTDENT>", "NEXT", "END IF",
                           "<COMMENTNEXT>", "<COMMENT>", "REM", "<TABS>", "2", "<UPPER>",
                           "<ERRFILE>"}));
  const std::string input =
      "\xEF\xBB\xBFrem top\r\nfor i\r\nrem it's\r\n\r\nend if\r\nnext\r\n    rem end\r\n\x1atail";
  const std::string output =
      "\xEF\xBB\xBFrem top\r\nFOR I\r\n  REM IT's\r\n\r\n  END IF\r\nNEXT\r\nrem end\r\n\x1atail";
  box.write("IN.BAS", input);
  Result result = box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            "Processing IN.BAS  Line  7\n"
            "Unbalanced Quotes in line  3\n"
            "END IF without IF in line  5\n");
  EXPECT_EQ(box.read("OUT.BAS"), output);
  EXPECT_EQ(box.read("IN.ERR"),
            crlf({"Unbalanced Quotes in line  3", "END IF without IF in line  5"}));
  Result piped = box.run_with_input({"S.CTL", "-", "-"}, input);
  EXPECT_EQ(piped.exit_status, 0);
  // Only the leading part of standard output is compared, so whatever follows the text there is
  // left unchecked.
  EXPECT_EQ(piped.out.substr(0, output.size()), output);
}

TEST(CopyMode, EachArgumentIsAWordAndAFourthIsRefused) {
  Sandbox box;
  box.write("S.CTL", "");
  box.write("B", crlf({"   x"}));
  // A tab inside one argument must not split it. B exists so that a split into S.CTL, B and C
  // would find its files and run, instead of reporting one odd name.
  Result tab = box.run({"s.ctl\tb", "c"});
  EXPECT_EQ(tab.out, "S.CTL\tB Indent File not found...\n");
  EXPECT_EQ(tab.exit_status, 1);
  Result four = box.run({"s.ctl", "b", "c", "d"});
  EXPECT_EQ(four.out, "");
  // Too many words give status 2, unlike the status 1 of a missing file, and print nothing on
  // standard output. The listing below shows that no file was made for the third or fourth word.
  EXPECT_EQ(four.exit_status, 2);
  EXPECT_EQ(box.list(), (std::vector<std::string>{"B", "S.CTL"}));
}

TEST(CopyMode, EmptyAndOneLineFiles) {
  Sandbox box;
  box.write("S.CTL", "");
  box.write("E.BAS", "");
  box.write("ONE.BAS", "  last line without an end");
  // An input without lines gets a Processing row without a line count, and its output is created
  // empty.
  EXPECT_EQ(box.run({"S.CTL", "E.BAS", "E.OUT"}).out, "Processing E.BAS \n");
  EXPECT_EQ(box.read("E.OUT"), "");
  EXPECT_EQ(box.run({"S.CTL", "ONE.BAS", "ONE.OUT"}).out, "Processing ONE.BAS  Line  1\n");
  // A last line without an end still counts as a line and is written with CR LF added.
  EXPECT_EQ(box.read("ONE.OUT"), "last line without an end\r\n");
}

TEST(CopyMode, TextFileRules) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF"}));
  using namespace std::string_literals;
  // The s suffix keeps the NUL byte, at which a plain literal would be cut off. A lone LF does not
  // end a line, so a and b stay together and only a is indented. The NUL is dropped, the empty
  // line gets the three blanks of the current width, and from Ctrl-Z on the bytes are copied
  // unchanged, with a line end put before them.
  box.write("IN.BAS", "IF\r\n  a\nb\r\n\0  c\r\n\r\n  d\x1a  e\r\n"s);
  box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(box.read("OUT.BAS"), crlf({"IF", "   a\nb", "   c", "   ", "   d"}) + "\x1a  e\r\n");
}

TEST(CopyMode, MissingInputFile) {
  Sandbox box;
  box.write("S.CTL", "");
  Result result = box.run({"S.CTL", "nothere.bas", "OUT.BAS"});
  EXPECT_EQ(result.out, "NOTHERE.BAS is not found...\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_FALSE(box.exists("OUT.BAS"));
}

TEST(CopyMode, OutputThatIsTheInputIsRefused) {
  Sandbox box;
  box.write("S.CTL", "");
  // The leading blanks matter: an empty control file would strip them, so text that still has them
  // proves the input was not rewritten.
  const std::string text = crlf({"   keep me"});
  box.write("IN.BAS", text);
  // The same file is reached by its exact name, by a name in another case and through a path, so
  // comparing the typed words alone would not be enough.
  for (const char* output : {"IN.BAS", "in.bas", "./IN.BAS"}) {
    Result result = box.run({"S.CTL", "IN.BAS", output});
    EXPECT_EQ(result.out,
              "Processing IN.BAS \nFile already open in module COLVANE  at address 0101:0150\n")
        << output;
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(box.read("IN.BAS"), text);
  }
}

TEST(CopyMode, FailureStops) {
  Sandbox box;
  // 32768 is one more than a signed 16-bit number can hold. The stop comes before the Processing
  // row, and the output is not created.
  box.write("S.CTL", crlf({"<TABS>", "32768"}));
  box.write("IN.BAS", crlf({"x"}));
  Result overflow = box.run({"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(overflow.out, "\nOverflow in module COLVANE  at address 0102:0058\n");
  EXPECT_EQ(overflow.exit_status, 1);
  EXPECT_FALSE(box.exists("OUT.BAS"));

  // An empty control file replaces the overflowing one; otherwise the second run would stop there
  // and never come to the output path.
  box.write("S.CTL", "");
  Result no_dir = box.run({"S.CTL", "IN.BAS", "nodir/OUT.BAS"});
  EXPECT_EQ(no_dir.out,
            "Processing IN.BAS \nPath not found in module COLVANE  at address 0101:0166\n");
  EXPECT_EQ(no_dir.exit_status, 1);
}

TEST(CopyMode, StyleVariantIsChosenByTheStartOfTheFileFromAPathAndFromStandardInput) {
  // The first 4 MiB indent SUB bodies, as the second variant does; the rest,
  // more lines than the start, leaves them at the margin, as the first does.
  // Both ways in, the start alone chooses.
  Sandbox box;
  box.write("S.CTL", crlf({"<TABS>", "2", "<VARIANT>", "<HEADER>", "SUB", "<ENDEDBY>", "END SUB",
                           "<VARIANT>", "<BODY>", "SUB", "<ENDEDBY>", "END SUB"}));
  // Each body takes 1020 bytes, so the loop below stops after 4113 of them, 4,195,260 bytes. They
  // are already laid out as the second variant writes them, so the start should come out
  // unchanged.
  const std::string long_body = "SUB a\r\n  " + std::string(1000, 'x') + "\r\nEND SUB\r\n";
  std::string start;
  while (start.size() <= (4u << 20)) start += long_body;
  std::string rest;
  // These 20,000 bodies at the margin far outnumber the 4113 indented ones. If the whole file were
  // weighed, the first variant would win and the output would differ from the expected text.
  for (int i = 0; i < 20'000; ++i) rest += "SUB a\r\nx\r\nEND SUB\r\n";
  std::string indented;
  for (int i = 0; i < 20'000; ++i) indented += "SUB a\r\n  x\r\nEND SUB\r\n";
  box.write("IN.BAS", start + rest);
  Result from_path = box.run({"-q", "S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(from_path.exit_status, 0);
  // EXPECT_TRUE on the comparison keeps a failure from printing megabytes of text.
  EXPECT_TRUE(box.read("OUT.BAS") == start + indented);
  Result from_input = box.run_with_input({"-q", "S.CTL", "-", "PIPE.BAS"}, start + rest);
  EXPECT_EQ(from_input.exit_status, 0);
  EXPECT_TRUE(box.read("PIPE.BAS") == start + indented);
}

// Where every variant writes the file's start alike, that reading is the
// real pass and the start is written as it is read; where they part, the
// start is read again. Either way a file comes out, messages and all, as
// under the chosen variant alone: the lines alike throughout, parting at a
// line whose width a held comment line takes, before and after a message,
// with lines held at the end of the file or across the end of the start.
TEST(CopyMode, StyleVariantChosenWritesAsTheVariantAlone) {
  const std::vector<std::string> shared = {"<WORDS>", "<INDENT>", "IF", "<OUTDENT>", "END IF",
                                           "<COMMENT>", "'", "<COMMENTNEXT>", "<TABS>", "2"};
  const std::vector<std::string> variants[] = {{"<INOUTDENT>", "ELSE"},
                                               {"<INOUTDENT>", "OTHERWISE"}};
  // A negative argument gives both variants, each under its own <VARIANT> line; 0 or 1 gives the
  // lines of that variant alone, with no <VARIANT> line, as the control file to compare with.
  auto control = [&](int only) {
    std::vector<std::string> lines = shared;
    for (int v = 0; v < 2; ++v) {
      if (only < 0) lines.push_back("<VARIANT>");
      if (only < 0 || only == v) lines.insert(lines.end(), variants[v].begin(), variants[v].end());
    }
    return crlf(lines);
  };
  std::string long_alike;
  while (long_alike.size() <= (4u << 20)) long_alike += crlf({"IF a", "  x = 1", "END IF"});
  // The extra 64 KiB carries the run of held comment lines beyond the first 4 MiB, so the code
  // line that settles their width lies outside the start.
  std::string held_across;
  while (held_across.size() <= (4u << 20) + (64u << 10)) held_across += crlf({"' a comment line"});
  std::string long_run;  // more held lines than memory keeps
  while (long_run.size() <= (200u << 10)) long_run += crlf({"' a comment line"});
  struct Case {
    const char* name;
    std::string input;
    // Index into variants of the one the program is expected to choose; the comparison run uses
    // that variant alone.
    int chosen;
  };
  // OTHERWISE at the margin fits only the second variant, which steps back for it; indented by two
  // it reads as plain code and fits the first. Where it comes only after 4 MiB it has no say, and
  // the first variant is expected. A stray END IF at the front or the back brings a message before
  // or after the place where the variants part.
  const std::vector<Case> cases = {
      {"alike", crlf({"END IF", "IF a", "' note", "", "  x", "ELSE", "  y", "END IF", "IF b"}), 0},
      {"alike after a byte-order mark", "\xEF\xBB\xBF" + crlf({"END IF", "IF a", "' c", "x"}), 0},
      {"parting, the second chosen",
       crlf({"END IF", "IF a", "  x", "' held", "OTHERWISE", "  y", "END IF", "END IF"}), 1},
      {"parting, the first chosen", crlf({"IF a", "  x", "  OTHERWISE", "END IF", "END IF"}), 0},
      {"held at the end", crlf({"END IF", "IF a", "  x", "END IF", "' last", ""}), 0},
      {"alike past the start", long_alike + crlf({"END IF", "IF b", "  OTHERWISE"}), 0},
      {"a long run held, alike", crlf({"IF a"}) + long_run + crlf({"  x", "END IF", "END IF"}), 0},
      {"a long run held, parting",
       crlf({"END IF", "IF a", "  x"}) + long_run + crlf({"OTHERWISE", "  y", "END IF"}), 1},
      {"held across the end of the start",
       crlf({"IF a", "  x", "END IF"}) + held_across + crlf({"OTHERWISE", "END IF"}), 0},
  };
  for (const Case& c : cases) {
    for (bool from_input : {false, true}) {
      Result results[2];
      std::string outputs[2];
      // Pass 0 runs with both variants and pass 1 with the chosen one alone, each in its own
      // sandbox, so that nothing from the first run can reach the second.
      for (int k = 0; k < 2; ++k) {
        Sandbox box;
        box.write("S.CTL", control(k == 0 ? -1 : c.chosen));
        if (!from_input) box.write("IN.BAS", c.input);
        const std::vector<std::string> args = {"S.CTL", from_input ? "-" : "IN.BAS", "OUT.BAS"};
        results[k] = from_input ? box.run_with_input(args, c.input) : box.run(args);
        outputs[k] = box.read("OUT.BAS");
        // The control file, the output and, unless it was piped, the input are all that may
        // remain, so a working file left behind by holding lines or reading again would be
        // noticed.
        EXPECT_EQ(box.list().size(), from_input ? 2u : 3u) << c.name;
      }
      EXPECT_EQ(results[0].out, results[1].out) << c.name << " " << from_input;
      EXPECT_EQ(results[0].exit_status, results[1].exit_status) << c.name;
      EXPECT_TRUE(outputs[0] == outputs[1]) << c.name << " " << from_input;
    }
  }
}

}  // namespace
}  // namespace blackbox
