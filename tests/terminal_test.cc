// Runs colvane with standard input and output on a pseudo-terminal, as a
// user at a terminal would, and compares the bytes the terminal receives.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "harness.h"

namespace blackbox {
namespace {

struct TerminalRun {
  std::string out;
  int exit_status = -1;
};

// Runs colvane in `box` on a fresh pseudo-terminal without output
// post-processing, so that the bytes read are the bytes written. When `key`
// is set it is typed once the output holds `prompt`.
TerminalRun run_on_terminal(const Sandbox& box, const std::vector<std::string>& args,
                            const std::string& prompt = "", char key = 0) {
  termios settings{};
  cfmakeraw(&settings);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  pid_t child = forkpty(&master, nullptr, &settings, &size);
  if (child == 0) exec_colvane(Launch{box.dir(), args, {}, false, kKeep, kKeep, kKeep});
  TerminalRun run;
  bool typed = false;
  char block[4096];
  for (;;) {
    pollfd waiting{master, POLLIN, 0};
    if (poll(&waiting, 1, 10000) <= 0) break;
    ssize_t got = read(master, block, sizeof block);
    if (got <= 0) break;  // EIO once the child has closed the terminal
    run.out.append(block, static_cast<std::size_t>(got));
    if (key != 0 && !typed && run.out.find(prompt) != std::string::npos) {
      [[maybe_unused]] ssize_t sent = write(master, &key, 1);
      typed = true;
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  close(master);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Terminal, DiagnosticsStandBelowTheProcessingLineAndTheCounterIsRedrawn) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF", "WHILE", "<OUTDENT>", "END IF", "WEND", "<TABS>", "2"}));
  box.write("IN.BAS", crlf({"IF A THEN", "WHILE B", "X = 1", "END IF", "WEND", "WEND",
                            "IF C THEN", "Y = 2"}));
  TerminalRun run = run_on_terminal(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  EXPECT_EQ(run.out,
            "Processing IN.BAS "
            "\r\nExpecting END IF... missing WHILE structure in line  2\r\n"
            "Expecting WEND... missing IF structure in line  1\r\n"
            "WEND without WHILE in line  6\r\n"
            "\x1b[4A\r\x1b[18C Line  8\r\x1b[4B"
            "Expecting END IF... missing IF structure in line  7\r\n");
  EXPECT_EQ(run.exit_status, 0);
}

TEST(Terminal, FailureStopWaitsForAKey) {
  Sandbox box;
  box.write("S.CTL", crlf({"<TABS>", "99999X"}));
  TerminalRun run = run_on_terminal(box, {"S.CTL", "IN.BAS", "OUT.BAS"},
                                    "Hit any key to return to system", 'q');
  EXPECT_EQ(run.out,
            "\r\nOverflow in module COLVANE  at address 0102:0058\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(run.exit_status, 1);
}

TEST(Terminal, LongCountersAreRedrawnInPlace) {
  Sandbox box;
  box.write("S.CTL", "");
  std::string text;
  for (int i = 0; i < 300000; ++i) text += "  x\r\n";
  box.write("BIG.BAS", text);
  TerminalRun run = run_on_terminal(box, {"S.CTL", "BIG.BAS", "OUT.BAS"});
  const std::string last = "\r\x1b[19C Line  300000";
  ASSERT_GE(run.out.size(), last.size() + 2);
  EXPECT_EQ(run.out.substr(0, 20), "Processing BIG.BAS \r");
  EXPECT_EQ(run.out.substr(run.out.size() - last.size() - 2), last + "\r\n");
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
}

// More diagnostic rows than the screen has lines push the counter's row out
// of reach; the file still ends with its final counter in sight.
TEST(Terminal, TheFinalCounterShowsAfterMoreRowsThanTheScreenHolds) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"}));
  std::vector<std::string> lines(30, "END IF");
  lines.push_back("x");
  box.write("IN.BAS", crlf(lines));
  TerminalRun run = run_on_terminal(box, {"S.CTL", "IN.BAS", "OUT.BAS"});
  std::string rows = "Processing IN.BAS ";
  for (int line = 1; line <= 30; ++line) {
    rows += "\r\nEND IF without IF in line  " + std::to_string(line);
  }
  EXPECT_EQ(run.out.substr(0, rows.size()), rows);
  const std::string last = "\r\nProcessing IN.BAS  Line  31\r\n";
  ASSERT_GE(run.out.size(), last.size());
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
  EXPECT_EQ(run.exit_status, 0);
}

}  // namespace
}  // namespace blackbox
