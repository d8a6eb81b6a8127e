// The modes that options open, end to end: the filter, many files in place,
// --check and --diff, messages for tools, and the line a failure writes on
// standard error. Each table runs the binary in a fresh directory per case
// and compares standard output, standard error, exit status and files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <utility>

#include "harness.h"

namespace blackbox {
namespace {

const std::string kControl = crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"});
const std::string kWithErrors = kControl + crlf({"<ERRFILE>"});
const std::string kMessy = crlf({"  IF A", "x", "      END IF"});
const std::string kTidy = crlf({"IF A", "   x", "END IF"});
// Tidy already, with a closer too many and a structure left open.
const std::string kDiagnosed = crlf({"END IF", "IF B"});

using Files = std::map<std::string, std::string>;

// Every file under the sandbox, hidden ones too, by its path from the top.
Files all_files(const Sandbox& box) {
  Files files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(box.dir())) {
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    std::string path = entry.path().string().substr(box.dir().size() + 1);
    files[path] = box.read(path);
  }
  return files;
}

struct Case {
  std::string label;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  Files changed;           // the files that differ after the run (every other stays)
  std::string input = "";  // standard input
};

void run_table(const Files& before, const std::vector<Case>& cases,
               const std::vector<std::pair<std::string, std::string>>& links = {}) {
  for (const Case& c : cases) {
    Sandbox box;
    for (const auto& [name, bytes] : before) {
      std::string directory =
          name.substr(0, name.rfind('/') == std::string::npos ? 0 : name.rfind('/'));
      if (!directory.empty()) std::filesystem::create_directories(box.path(directory));
      box.write(name, bytes);
    }
    for (const auto& [name, target] : links) ::symlink(target.c_str(), box.path(name).c_str());
    Result result = box.run_with_input(c.args, c.input);
    EXPECT_EQ(result.out, c.out) << c.label;
    EXPECT_EQ(result.err, c.err) << c.label;
    EXPECT_EQ(result.exit_status, c.status) << c.label;
    Files after = before;
    for (const auto& [name, bytes] : c.changed) after[name] = bytes;
    EXPECT_EQ(all_files(box), after) << c.label;
  }
}

TEST(Modes, Filter) {
  const Files before = {
      {"S.CTL", kControl}, {"E.CTL", kWithErrors}, {"A.BAS", kMessy}, {"-", kMessy}};
  run_table(
      before,
      {
          {"both words", {"S.CTL", "-", "-"}, kTidy, "Processing -  Line  3\n", 0, {}, kMessy},
          {"standard input alone", {"-q", "S.CTL", "-"}, kTidy, "", 0, {}, kMessy},
          {"a file to standard output",
           {"S.CTL", "A.BAS", "-"},
           kTidy,
           "Processing A.BAS  Line  3\n",
           0,
           {}},
          {"standard input to a file",
           {"S.CTL", "-", "OUT.BAS"},
           "Processing -  Line  3\n",
           "",
           0,
           {{"OUT.BAS", kTidy}},
           kMessy},
          {"a file named -",
           {"S.CTL", "./-", "OUT.BAS"},
           "Processing ./-  Line  3\n",
           "",
           0,
           {{"OUT.BAS", kTidy}}},
          {"no error file without a name",
           {"-q", "E.CTL", "-", "-"},
           kDiagnosed,
           "END IF without IF in line  1\nExpecting END IF... missing IF structure in line  2\n",
           0,
           {},
           kDiagnosed},
          {"the error file after --stdin-name",
           {"-q", "--stdin-name=src/x.bas", "E.CTL", "-", "-"},
           kDiagnosed,
           "END IF without IF in line  1\nExpecting END IF... missing IF structure in line  2\n",
           0,
           {{"x.err", crlf({"END IF without IF in line  1",
                            "Expecting END IF... missing IF structure in line  2"})}},
           kDiagnosed},
          {"messages for tools",
           {"--messages=gnu", "--stdin-name", "src/x.bas", "S.CTL", "-", "-"},
           kDiagnosed,
           "src/x.bas:1: END IF without IF in line  1\n"
           "src/x.bas:2: Expecting END IF... missing IF structure in line  2\n",
           0,
           {},
           kDiagnosed},
      });
}

TEST(Modes, ManyFilesInPlace) {
  const Files before = {{"S.CTL", kControl},        {"A.BAS", kMessy},
                        {"T.BAS", kTidy},           {"src/b.bas", kMessy},
                        {"src/deep/C.BAS", kMessy}, {"src/.hidden/D.BAS", kMessy},
                        {"src/.E.BAS", kMessy}};
  const std::vector<std::pair<std::string, std::string>> links = {{"lnk", "src"},
                                                                  {"la.bas", "A.BAS"}};
  run_table(before,
            {
                {"one mask",
                 {"-i", "S.CTL", "*.BAS"},
                 "Processing A.BAS  Line  3\nProcessing T.BAS  Line  3\n",
                 "",
                 0,
                 {{"A.BAS", kTidy}}},
                {"a mask below, recursive",
                 {"-i", "-r", "-q", "S.CTL", "*.BAS"},
                 "",
                 "",
                 0,
                 {{"A.BAS", kTidy}, {"src/b.bas", kTidy}, {"src/deep/C.BAS", kTidy}}},
                {"a directory's mask, recursive",
                 {"-ir", "S.CTL", "src/*.bas"},
                 "Processing SRC/B.BAS  Line  3\nProcessing SRC/DEEP/C.BAS  Line  3\n",
                 "",
                 0,
                 {{"src/b.bas", kTidy}, {"src/deep/C.BAS", kTidy}}},
                {"files by name, a link among them",
                 {"-i", "S.CTL", "lnk/b.bas", "src/deep/c.bas", "A.BAS"},
                 "Processing LNK/B.BAS  Line  3\nProcessing SRC/DEEP/C.BAS  Line  3\n"
                 "Processing A.BAS  Line  3\n",
                 "",
                 0,
                 {{"A.BAS", kTidy}, {"src/b.bas", kTidy}, {"src/deep/C.BAS", kTidy}}},
                {"a link to a file, by name: the file is replaced, the link stays",
                 {"-i", "S.CTL", "la.bas"},
                 "Processing LA.BAS  Line  3\n",
                 "",
                 0,
                 {{"A.BAS", kTidy}}},
                {"a missing name stops before any file",
                 {"-i", "S.CTL", "A.BAS", "NONE.BAS"},
                 "NONE.BAS is not found...\n",
                 "",
                 1,
                 {}},
                {"a directory where a file goes",
                 {"-i", "-r", "S.CTL", "src"},
                 "SRC is not found...\n",
                 "colvane: src: not a file; for the files in a directory give a mask, as in "
                 "'src/*.BAS'\n",
                 1,
                 {}},
                {"a mask that matches nothing",
                 {"-i", "S.CTL", "*.XYZ"},
                 "",
                 "colvane: no file matches *.XYZ\n",
                 0,
                 {}},
            },
            links);
}

TEST(Modes, CheckAndDiff) {
  const Files before = {{"S.CTL", kControl},
                        {"E.CTL", kWithErrors},
                        {"CH.BAS", kMessy},
                        {"OK.BAS", kTidy},
                        {"DG.BAS", kDiagnosed},
                        {"OPEN.XB", crlf({"IF B"})},
                        {"EXTRA.XB", crlf({"END IF"})}};
  const std::string diff =
      "--- CH.BAS\n+++ CH.BAS\n@@ -1,3 +1,3 @@\n"
      "-  IF A\r\n-x\r\n-      END IF\r\n+IF A\r\n+   x\r\n+END IF\r\n";
  run_table(
      before,
      {
          {"unchanged", {"--check", "S.CTL", "OK.BAS"}, "Processing OK.BAS  Line  3\n", "", 0, {}},
          {"changed",
           {"--check", "S.CTL", "CH.BAS"},
           "Processing CH.BAS  Line  3\nCH.BAS would change\n",
           "",
           3,
           {}},
          {"diagnosed",
           {"--check", "E.CTL", "DG.BAS"},
           "Processing DG.BAS  Line  2\nEND IF without IF in line  1\n"
           "Expecting END IF... missing IF structure in line  2\n",
           "",
           3,
           {}},
          {"a mask, quiet",
           {"--check", "-q", "S.CTL", "*.BAS"},
           "CH.BAS would change\nEND IF without IF in line  1\n"
           "Expecting END IF... missing IF structure in line  2\n",
           "",
           3,
           {}},
          // Carried from file to file, the IF of one would be closed by the
          // END IF of the next, and neither reported.
          {"each file's structures on their own",
           {"--check", "-q", "S.CTL", "OPEN.XB", "EXTRA.XB"},
           "Expecting END IF... missing IF structure in line  1\nEND IF without IF in line  1\n",
           "",
           3,
           {}},
          {"diff of a changed file",
           {"--diff", "S.CTL", "CH.BAS"},
           diff,
           "Processing CH.BAS  Line  3\nCH.BAS would change\n",
           3,
           {}},
          {"diff of an unchanged file", {"--diff", "-q", "S.CTL", "OK.BAS"}, "", "", 0, {}},
          {"diff for tools",
           {"--diff", "--messages=gnu", "S.CTL", "CH.BAS", "DG.BAS"},
           diff,
           "CH.BAS would change\nDG.BAS:1: END IF without IF in line  1\n"
           "DG.BAS:2: Expecting END IF... missing IF structure in line  2\n",
           3,
           {}},
          // Standard input, read as a filter reads it; nothing is written.
          {"standard input, changed",
           {"--check", "S.CTL", "-"},
           "Processing -  Line  3\n- would change\n",
           "",
           3,
           {},
           kMessy},
          {"standard input, unchanged",
           {"--check", "S.CTL", "-"},
           "Processing -  Line  3\n",
           "",
           0,
           {},
           kTidy},
          {"standard input among files, named",
           {"--check", "-q", "--messages=gnu", "--stdin-name=src/x.bas", "S.CTL", "OK.BAS", "-",
            "DG.BAS"},
           "src/x.bas would change\nDG.BAS:1: END IF without IF in line  1\n"
           "DG.BAS:2: Expecting END IF... missing IF structure in line  2\n",
           "",
           3,
           {},
           kMessy},
          {"diff of standard input",
           {"--diff", "-q", "--stdin-name", "CH.BAS", "S.CTL", "-"},
           diff,
           "CH.BAS would change\n",
           3,
           {},
           kMessy},
          {"standard input twice",
           {"--check", "S.CTL", "-", "-"},
           "",
           "colvane: - can stand once, for standard input (use ./- for a file named -) "
           "(colvane --help lists the options)\n",
           2,
           {},
           kMessy},
      });
}

TEST(Modes, FailuresNameTheirFileOnStandardError) {
  const Files before = {
      {"S.CTL", kControl}, {"A.BAS", kMessy},  {"BAD.CTL", crlf({"<TABS>", "99999X"})},
      {"foo.bas", kMessy}, {"Foo.bas", kTidy}, {"DIR.CTL/x", ""}};
  const std::string stop = " in module COLVANE  at address ";
  run_table(
      before,
      {
          {"an output in a missing directory",
           {"S.CTL", "A.BAS", "NODIR/OUT.BAS"},
           "Processing A.BAS \nPath not found" + stop + "0101:0166\n",
           "colvane: NODIR/OUT.BAS: Path not found (a directory on the way does not exist)\n",
           1,
           {}},
          {"an output that is the control file",
           {"S.CTL", "A.BAS", "S.CTL"},
           "Processing A.BAS \nFile already open" + stop + "0101:0150\n",
           "colvane: S.CTL: File already open (the output is the input or the control file; "
           "name another output)\n",
           1,
           {}},
          {"an input ambiguous but for case",
           {"S.CTL", "fOO.bas", "OUT.BAS"},
           "\nBad file name" + stop + "0101:0110\n",
           "colvane: fOO.bas: Bad file name (several files match this name but for letter case; "
           "type it as it stands)\n",
           1,
           {}},
          // Not a failure stop, but said on standard error as one is.
          {"a control file that is a directory",
           {"DIR.CTL", "A.BAS", "OUT.BAS"},
           "DIR.CTL Indent File not found...\n",
           "colvane: DIR.CTL: not a file that can be read\n",
           1,
           {}},
          {"a control file with a bad indent step",
           {"-i", "BAD.CTL", "A.BAS"},
           "\nOverflow" + stop + "0102:0058\n",
           "colvane: BAD.CTL: Overflow\n",
           1,
           {}},
      });
}

// Vim reads the lines of --messages=gnu with its default 'errorformat' to
// the file, as found on disk, and the line where each problem shows.
TEST(Modes, VimReadsMessagesForTools) {
  if (std::system("command -v vim >/dev/null 2>&1") != 0) GTEST_SKIP() << "no vim on this machine";
  Sandbox box;
  box.write("S.CTL", kControl);
  box.mkdir("Src");
  box.write("Src/Prog.bas", crlf({"IF A", "x", "END IF", "END IF", "IF B"}));
  Result result = box.run({"--check", "--messages=gnu", "S.CTL", "src/prog.bas"});
  EXPECT_EQ(result.exit_status, 3);
  box.write("ERRORS.TXT", result.out);
  const std::string keep =
      "call writefile(map(filter(getqflist(), 'v:val.valid'), "
      "'bufname(v:val.bufnr) . \":\" . v:val.lnum'), 'QF.TXT')\n";
  std::string binary = COLVANE_BINARY;
  // The file of messages, the README's recipe that runs the check itself
  // (on a name typed in another case), and the one that checks the buffer
  // through standard input.
  const std::vector<std::pair<std::string, std::string>> loads = {
      {"cfile ERRORS.TXT\n", "src/prog.bas"},
      {"cexpr system('colvane --check --messages=gnu S.CTL ' . shellescape(expand('%')))\n",
       "src/prog.bas"},
      {"cexpr system('colvane --check --messages=gnu --stdin-name=' . shellescape(expand('%')) . "
       "' S.CTL -', getline(1, '$'))\n",
       "Src/Prog.bas"},
  };
  for (const auto& [load, opened] : loads) {
    box.write("QF.VIM", load + keep + "qa!\n");
    std::string command = "cd '" + box.dir() + "' && PATH='" + binary.substr(0, binary.rfind('/')) +
                          "':\"$PATH\" vim -es -N -u NONE -i NONE -S QF.VIM " + opened +
                          " </dev/null >/dev/null 2>&1";
    ::unlink(box.path("QF.TXT").c_str());
    ASSERT_EQ(std::system(command.c_str()), 0) << load;
    EXPECT_EQ(box.read("QF.TXT"), "Src/Prog.bas:4\nSrc/Prog.bas:5\n") << load;
  }
}

}  // namespace
}  // namespace blackbox

namespace blackbox {
namespace {

// Whatever the file, its diff applied with patch gives the text -i writes;
// where lines pair up one for one, the diff is the one diff -u makes.
TEST(Modes, DiffAppliesAndMatchesDiffU) {
  if (std::system("command -v patch >/dev/null 2>&1 && command -v diff >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no patch or diff on this machine";
  }
  std::string many;
  for (int i = 0; i < 40; ++i)
    many += i % 13 == 0 ? "  IF A\r\n" : i % 13 == 12 ? "END IF\r\n" : "x\r\n";
  struct Shape {
    std::string label;
    std::string text;
    bool pairs;  // lines pair up one for one with the new text
  };
  const std::vector<Shape> shapes = {
      {"hunks apart and together", many, true},
      {"no line end at the end", "IF A\r\n  x\r\nEND IF", true},
      {"carriage returns alone", "IF A\r  x\rEND IF\r\n y\r\n", false},
      {"a line feed inside a line", "IF A\r\n  x\ny\r\nEND IF\r\n", true},
  };
  for (const Shape& shape : shapes) {
    Sandbox box;
    box.write("S.CTL", kControl);
    box.write("IN.BAS", shape.text);
    box.write("NEW.BAS", shape.text);
    Result diff = box.run({"--diff", "-q", "S.CTL", "IN.BAS"});
    EXPECT_EQ(diff.exit_status, 3) << shape.label;
    ASSERT_EQ(box.run({"-i", "S.CTL", "NEW.BAS"}).exit_status, 0) << shape.label;
    box.write("D.PATCH", diff.out);
    std::string patch = "cd '" + box.dir() + "' && patch -s IN.BAS D.PATCH >/dev/null 2>&1";
    box.write("OLD.BAS", shape.text);
    EXPECT_EQ(std::system(patch.c_str()), 0) << shape.label;
    EXPECT_EQ(box.read("IN.BAS"), box.read("NEW.BAS")) << shape.label;
    if (!shape.pairs) continue;
    std::string gnu = "cd '" + box.dir() + "' && diff -u OLD.BAS NEW.BAS | tail -n +3 > U.DIFF";
    ASSERT_EQ(std::system(gnu.c_str()), 0);
    std::string body = diff.out.substr(diff.out.find("@@"));
    EXPECT_EQ(body, box.read("U.DIFF")) << shape.label;
  }
}

// Over a tree, the diff names each file by its path from the run's
// directory (quoted where a blank, a tab or a quote is in it), and patch -p0
// there makes every file what -i -r makes it.
TEST(Modes, DiffOfATreeAppliesWithPatchP0) {
  if (std::system("command -v patch >/dev/null 2>&1") != 0) GTEST_SKIP() << "no patch";
  const Files before = {{"S.CTL", kControl},
                        {"A.BAS", kMessy},
                        {"src/B.BAS", kMessy},
                        {"src/deep/C.BAS", kTidy + kMessy},
                        {"src/my \"odd\"\tname.bas", kMessy}};
  Files patched, written;
  for (bool diff : {true, false}) {
    Sandbox box;
    box.mkdir("src");
    box.mkdir("src/deep");
    for (const auto& [name, bytes] : before) box.write(name, bytes);
    if (diff) {
      Result result = box.run({"--diff", "-q", "-r", "S.CTL", "*.BAS"});
      ASSERT_EQ(result.exit_status, 3);
      box.write("D.PATCH", result.out);
      std::string patch = "cd '" + box.dir() + "' && patch -s -p0 < D.PATCH >/dev/null 2>&1";
      ASSERT_EQ(std::system(patch.c_str()), 0);
      ::unlink(box.path("D.PATCH").c_str());
    } else {
      ASSERT_EQ(box.run({"-i", "-r", "-q", "S.CTL", "*.BAS"}).exit_status, 0);
    }
    (diff ? patched : written) = all_files(box);
  }
  EXPECT_EQ(patched, written);
  EXPECT_NE(written, before);
}

}  // namespace
}  // namespace blackbox

namespace blackbox {
namespace {

// The README's Vim recipes, run in Vim: the whole buffer through the filter,
// and gq with 'formatprg', on a CR LF and an LF file.
TEST(Modes, VimRecipesReindentTheBuffer) {
  if (std::system("command -v vim >/dev/null 2>&1") != 0) GTEST_SKIP() << "no vim on this machine";
  std::string binary = COLVANE_BINARY;
  std::string bin_dir = binary.substr(0, binary.rfind('/'));
  std::string grades = source_file("examples/GRADES.BAS");
  std::string tidy = source_file("examples/GRADES.OUT");
  auto lf = [](std::string text) {
    std::string out;
    for (char c : text) {
      if (c != '\r') out += c;
    }
    return out;
  };
  const std::vector<std::string> recipes = {
      "-c '%!colvane -q basic.ctl - - 2>/dev/null'",
      "-c 'setlocal formatprg=colvane\\ -q\\ basic.ctl\\ -\\ -\\ 2>/dev/null' -c 'normal! gggqG'",
  };
  for (const std::string& recipe : recipes) {
    for (bool crlf_file : {true, false}) {
      Sandbox box;
      box.write("BASIC.CTL", source_file("lang/BASIC.CTL"));
      box.write("G.BAS", crlf_file ? grades : lf(grades));
      std::string command = "cd '" + box.dir() + "' && PATH='" + bin_dir +
                            "':\"$PATH\" vim -es -N -u NONE -i NONE " + recipe +
                            " -c 'w! OUT.BAS' -c 'qa!' G.BAS </dev/null >/dev/null 2>&1";
      ASSERT_EQ(std::system(command.c_str()), 0) << recipe;
      EXPECT_EQ(box.read("OUT.BAS"), crlf_file ? tidy : lf(tidy)) << recipe;
    }
  }
}

}  // namespace
}  // namespace blackbox

namespace blackbox {
namespace {

// A filter with its console on a terminal: the rows go to the terminal,
// drawn as a terminal draws them, and standard output holds the text alone.
TEST(Modes, FilterWithItsConsoleOnATerminal) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("IN.BAS", kDiagnosed + kMessy);
  int in = ::open(box.path("IN.BAS").c_str(), O_RDONLY);
  int text_pipe[2];
  ASSERT_EQ(::pipe(text_pipe), 0);
  termios settings{};
  cfmakeraw(&settings);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, &settings, &size);
  if (child == 0) {
    ::close(text_pipe[0]);
    exec_colvane(Launch{box.dir(), {"S.CTL", "-", "-"}, {}, false, in, text_pipe[1], kKeep});
  }
  ::close(text_pipe[1]);
  ::close(in);
  std::string terminal;
  std::string text;
  char block[4096];
  for (bool open_terminal = true, open_text = true; open_terminal || open_text;) {
    pollfd waiting[2] = {{open_terminal ? master : -1, POLLIN, 0},
                         {open_text ? text_pipe[0] : -1, POLLIN, 0}};
    if (::poll(waiting, 2, 60000) <= 0) break;  // bounds a hang only
    if (waiting[0].revents != 0) {
      ssize_t got = ::read(master, block, sizeof block);
      if (got <= 0) open_terminal = false;  // EIO once the child is gone
      if (got > 0) terminal.append(block, static_cast<std::size_t>(got));
    }
    if (waiting[1].revents != 0) {
      ssize_t got = ::read(text_pipe[0], block, sizeof block);
      if (got <= 0) open_text = false;
      if (got > 0) text.append(block, static_cast<std::size_t>(got));
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(master);
  ::close(text_pipe[0]);
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
  EXPECT_EQ(text, kDiagnosed + kTidy);
  EXPECT_EQ(terminal,
            "Processing - \r\nEND IF without IF in line  1\r\n"
            "\x1b[2A\r\x1b[13C Line  5\r\x1b[2B"
            "Expecting END IF... missing IF structure in line  2\r\n");
}

}  // namespace
}  // namespace blackbox

namespace blackbox {
namespace {

bool full_device_here() { return ::access("/dev/full", W_OK) == 0; }

// Runs the binary with its standard output on /dev/full, which takes no
// byte; gives its exit status and what it wrote on standard error.
std::pair<int, std::string> run_onto_full_device(const Sandbox& box,
                                                 std::vector<std::string> args) {
  int full = ::open("/dev/full", O_WRONLY);
  int err_pipe[2];
  if (full < 0 || ::pipe(err_pipe) != 0) return {-1, "cannot set up the run"};
  pid_t child = ::fork();
  if (child == 0) {
    ::close(err_pipe[0]);
    exec_colvane(Launch{box.dir(), std::move(args), {}, false, kDevNull, full, err_pipe[1]});
  }
  ::close(err_pipe[1]);
  std::string err;
  char block[4096];
  for (ssize_t got; (got = ::read(err_pipe[0], block, sizeof block)) > 0;) {
    err.append(block, static_cast<std::size_t>(got));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(err_pipe[0]);
  ::close(full);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err};
}

// A --check whose console cannot be written ends with 1, not 3: it could
// not say which files would change.
TEST(Modes, AFailedConsoleWinsOverFilesToChange) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("CH.BAS", kMessy);
  if (!full_device_here()) GTEST_SKIP() << "no /dev/full";
  auto [status, err] = run_onto_full_device(box, {"--check", "S.CTL", "CH.BAS"});
  EXPECT_EQ(status, 1);
  EXPECT_NE(err.find("cannot write standard output"), std::string::npos) << err;
  EXPECT_EQ(box.read("CH.BAS"), kMessy);
}

// A filter whose text cannot be written: its console and the failure's
// line share standard error, the line after the row it explains.
TEST(Modes, AFiltersFailureLineFollowsItsRows) {
  Sandbox box;
  box.write("S.CTL", kControl);
  box.write("CH.BAS", kMessy);
  if (!full_device_here()) GTEST_SKIP() << "no /dev/full";
  auto [status, err] = run_onto_full_device(box, {"S.CTL", "CH.BAS", "-"});
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err,
            "Processing CH.BAS \n"
            "Disk full in module COLVANE  at address 0101:019A\n"
            "colvane: standard output: Disk full (make room on the file system)\n");
}

}  // namespace
}  // namespace blackbox

namespace blackbox {
namespace {

// Carried from file to file, a structure left open is named with the file
// it opened in, not the last one.
TEST(Modes, MessagesForToolsNameTheFileAStructureOpenedIn) {
  const Files before = {{"S.CTL", kControl}, {"A.BAS", crlf({"IF B"})}, {"B.BAS", kTidy}};
  run_table(before, {{"in place over a mask",
                      {"--messages=gnu", "S.CTL", "*.BAS"},
                      "A.BAS:1: Expecting END IF... missing IF structure in line  1\n",
                      "",
                      0,
                      {}}});
}

// A header that the end of its file leaves open is named at its own line,
// as any structure left open is, not at the file's last line.
TEST(Modes, MessagesForToolsNameAnOpenHeaderAtItsLine) {
  const Files before = {{"H.CTL", crlf({"<HEADER>", "SUB", "<ENDEDBY>", "END SUB"})},
                        {"A.BAS", crlf({"x", "SUB A", "x"})}};
  run_table(before, {{"a header without its ender",
                      {"--check", "--messages=gnu", "H.CTL", "A.BAS"},
                      "A.BAS:2: Expecting END SUB... missing SUB structure in line  2\n",
                      "",
                      3,
                      {}}});
}

}  // namespace
}  // namespace blackbox
