// Runs colvane with standard input and output on a pseudo-terminal, as a
// user at a terminal would, and compares the bytes the terminal receives.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include <gtest/gtest.h>

#include "harness.h"

namespace blackbox {
namespace {

struct TerminalRun {
  std::string out;
  int exit_status = -1;
  bool waited_for_key = false;  // seen asleep in a read of its terminal
  bool timed_out = false;       // killed when the run would not end
};

long now_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000 + now.tv_nsec / 1'000'000;
}

// True while `pid` sleeps in a read of its standard input.
bool reads_its_input(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string fd;
  in >> number >> fd;
  return number == SYS_read && fd == "0x0";
}

// Runs colvane in `box` on a fresh pseudo-terminal without output
// post-processing, so that the bytes read are the bytes written. When `key`
// is set it is typed before the run starts, and once more when the output
// holds `prompt` and the run sleeps waiting for input. A run that outlasts a
// generous bound is killed.
TerminalRun run_on_terminal(const Sandbox& box, const std::vector<std::string>& args,
                            const std::string& prompt = "", char key = 0,
                            const std::vector<std::pair<int, rlim_t>>& limits = {},
                            bool without_threads = false) {
  termios settings{};
  cfmakeraw(&settings);
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  int terminal = -1;
  if (openpty(&master, &terminal, nullptr, &settings, &size) != 0) return {};
  // Typed before the run exists, so surely before it discards what waits.
  if (key != 0) {
    [[maybe_unused]] ssize_t early = write(master, &key, 1);
  }
  pid_t child = fork();
  if (child == 0) {
    close(master);
    if (login_tty(terminal) != 0) _exit(126);
    exec_colvane(Launch{box.dir(), args, limits, false, kKeep, kKeep, kKeep, without_threads});
  }
  close(terminal);
  TerminalRun run;
  const long deadline = now_ms() + 120'000;
  char block[4096];
  for (;;) {
    bool prompted = key != 0 && !run.waited_for_key && run.out.find(prompt) != std::string::npos;
    if (prompted && reads_its_input(child)) {
      [[maybe_unused]] ssize_t sent = write(master, &key, 1);
      run.waited_for_key = true;
    }
    long left = deadline - now_ms();
    if (left <= 0) {
      run.timed_out = true;
      kill(child, SIGKILL);
      break;
    }
    pollfd waiting{master, POLLIN, 0};
    int ready = poll(&waiting, 1, prompted ? 5 : static_cast<int>(left));
    if (ready <= 0) continue;
    ssize_t got = read(master, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // EIO once the child has closed the terminal
    run.out.append(block, static_cast<std::size_t>(got));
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
  ASSERT_FALSE(run.timed_out) << run.out;
  // The key typed before the stop was discarded: the run still slept
  // waiting for one, and ended on the second.
  EXPECT_TRUE(run.waited_for_key);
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

// A file of `count` lines "END IF" and one more, each a diagnostic but the last.
std::string unmatched_closers(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "END IF\r\n";
  return text + "x\r\n";
}

// The rows a terminal shows for the diagnostics of lines 1 to `count` of
// unmatched_closers, after the Processing row of IN.BAS.
std::string unmatched_rows(int count) {
  std::string rows = "Processing IN.BAS ";
  for (int line = 1; line <= count; ++line) {
    rows += "\r\nEND IF without IF in line  " + std::to_string(line);
  }
  return rows;
}

// `out` without the counter's redraws ("\x1b[2A\r\x1b[18C Line  1\r\x1b[2B"),
// whose number depends on the time the run takes.
std::string without_redraws(const std::string& out) {
  std::string kept;
  std::size_t at = 0;
  for (;;) {
    std::size_t start = out.find("\x1b[", at);
    std::size_t up = start == std::string::npos ? start : out.find_first_not_of("0123456789", start + 2);
    if (up == std::string::npos || out[up] != 'A') {
      kept.append(out, at, std::string::npos);
      return kept;
    }
    std::size_t end = out.find('B', up);
    if (end == std::string::npos) end = out.size() - 1;
    kept.append(out, at, start - at);
    at = end + 1;
  }
}

// Diagnostics go to the console in batches and, on a terminal, from another
// thread: none may be lost, doubled or moved, with the line loop and with
// the pipeline, with and without Processing rows, and all are shown before
// the file's last row.
TEST(Terminal, ManyDiagnosticsReachTheConsoleWholeAndInOrder) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"}));
  constexpr int kLines = 100000;
  box.write("IN.BAS", unmatched_closers(kLines));
  auto rows = [](const std::string& prefix, bool name_line, const std::string& end) {
    std::string text;
    for (int line = 1; line <= kLines; ++line) {
      if (name_line) text += "IN.BAS:" + std::to_string(line) + ": ";
      text += prefix + std::to_string(line) + end;
    }
    return text;
  };
  const std::string last = "Processing IN.BAS  Line  " + std::to_string(kLines + 1);
  const std::string diagnostic = "END IF without IF in line  ";
  struct Case {
    std::vector<std::string> options;
    std::string on_terminal;
    std::string on_pipe;
    bool redrawn;  // counters drawn at times the run's speed decides
    bool without_threads = false;  // the console writes for itself
  };
  const Case cases[] = {
      {{"-j", "1"}, unmatched_rows(kLines) + "\r\n" + last + "\r\n",
       last + "\n" + rows(diagnostic, false, "\n"), false},
      {{"-j", "4"}, unmatched_rows(kLines) + "\r\n" + last + "\r\n",
       last + "\n" + rows(diagnostic, false, "\n"), true},
      {{"-j", "4"}, unmatched_rows(kLines) + "\r\n" + last + "\r\n",
       last + "\n" + rows(diagnostic, false, "\n"), false, true},
      {{"-q"}, rows(diagnostic, false, "\r\n"), rows(diagnostic, false, "\n"), false},
      {{"--messages=gnu"}, rows(diagnostic, true, "\r\n"), rows(diagnostic, true, "\n"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[0] + (c.without_threads ? " without threads" : ""));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"S.CTL", "IN.BAS", "OUT.BAS"});
    TerminalRun run = run_on_terminal(box, args, "", 0, {}, c.without_threads);
    ASSERT_FALSE(run.timed_out);
    // The line loop draws its first counter past the rows the screen holds.
    if (c.redrawn) {
      EXPECT_TRUE(without_redraws(run.out) == c.on_terminal);
    } else {
      EXPECT_TRUE(run.out == c.on_terminal) << run.out.size() << " bytes against " << c.on_terminal.size();
    }
    EXPECT_EQ(run.exit_status, 0);
    Result piped = box.run(args);
    EXPECT_TRUE(piped.out == c.on_pipe) << piped.out.substr(0, 200);
    EXPECT_EQ(piped.exit_status, 0);
  }
}

// A failure stop in the middle of many diagnostics: every row held in a
// batch is shown before the file's last row and the stop's text.
TEST(Terminal, AFailureStopFollowsEveryDiagnosticShownBeforeIt) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"}));
  // The output, 2.4 MB, meets the limit of its size before the line loop's
  // first write, as the pipeline's.
  box.write("IN.BAS", unmatched_closers(300000));
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    TerminalRun run = run_on_terminal(box, {"-j", jobs, "S.CTL", "IN.BAS", "OUT.BAS"},
                                      "Hit any key to return to system", 'q',
                                      {{RLIMIT_FSIZE, 100 * 1024}});
    ASSERT_FALSE(run.timed_out);
    std::string out = without_redraws(run.out);
    const std::string last_row = "\r\nProcessing IN.BAS  Line  ";
    std::size_t at = out.rfind(last_row);
    ASSERT_NE(at, std::string::npos) << out.substr(out.size() - std::min<std::size_t>(out.size(), 200));
    int count = std::atoi(out.c_str() + at + last_row.size());
    ASSERT_GT(count, 1000);
    EXPECT_TRUE(out.substr(0, at) == unmatched_rows(count));
    EXPECT_EQ(out.substr(at), last_row + std::to_string(count) +
                                  "\r\nDisk full in module COLVANE  at address 0101:0182\r\n"
                                  "\r\nHit any key to return to system\r\n");
    EXPECT_EQ(run.exit_status, 1);
  }
}

// A terminal that goes away in the middle of the rows is a failed console
// write: said once on standard error, and the run still does its work and
// ends with status 1.
TEST(Terminal, ATerminalThatGoesAwayIsSaidOnceAndTheRunGoesOn) {
  Sandbox box;
  box.write("S.CTL", crlf({"<INDENT>", "IF", "<OUTDENT>", "END IF"}));
  box.write("IN.BAS", unmatched_closers(100000));
  Result reference = box.run({"-j", "1", "S.CTL", "IN.BAS", "REF.BAS"});
  ASSERT_EQ(reference.exit_status, 0);
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    termios settings{};
    cfmakeraw(&settings);
    int master = -1;
    int terminal = -1;
    ASSERT_EQ(openpty(&master, &terminal, nullptr, &settings, nullptr), 0);
    int errors[2];
    ASSERT_EQ(pipe(errors), 0);
    pid_t child = fork();
    if (child == 0) {
      close(master);
      close(errors[0]);
      // Not the controlling terminal: its end must not hang the run up.
      exec_colvane(Launch{box.dir(), {"-j", jobs, "S.CTL", "IN.BAS", "OUT.BAS"}, {}, false,
                          kDevNull, terminal, errors[1]});
    }
    close(terminal);
    close(errors[1]);
    // The first rows are read, then the terminal is gone.
    std::string seen;
    char block[4096];
    while (seen.find("line  100\r\n") == std::string::npos) {
      ssize_t got = read(master, block, sizeof block);
      if (got <= 0) break;
      seen.append(block, static_cast<std::size_t>(got));
    }
    close(master);
    std::string said;
    while (true) {
      ssize_t got = read(errors[0], block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      said.append(block, static_cast<std::size_t>(got));
    }
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(said,
              "colvane: cannot write standard output (Input/output error); the run goes on "
              "without it and ends with exit status 1\n");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_TRUE(box.read("OUT.BAS") == box.read("REF.BAS"));
  }
}

}  // namespace
}  // namespace blackbox
