/*
 * Checks the exact bytes that the screen model appends to `out`, both redirected and on a
 * terminal. One shared run of eight lines feeds a test of each mode, so the two expectations can
 * be read against each other. The other tests drive the model by hand in the order a run does:
 * begin the file, raise diagnostics, mark lines done, end the file.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

namespace colvane {
namespace {

// The structure-check example run through the screen: diagnostics on lines
// 4, 5 and 6, then the end-of-run report.
void example_run(Screen& screen) {
  screen_begin_file(screen, "IN.BAS");
  for (int line = 1; line <= 8; ++line) {
    // A diagnostic is raised before its own line is marked done, so on a terminal the counter
    // above it still shows the line before.
    if (line == 4) screen_diagnostic(screen, "Expecting END IF... missing WHILE structure in line  2", true);
    if (line == 5) screen_diagnostic(screen, "Expecting WEND... missing IF structure in line  1", true);
    if (line == 6) screen_diagnostic(screen, "WEND without WHILE in line  6", true);
    screen_line_done(screen, line);
    screen_redraw_counter(screen);
  }
  screen_end_file(screen);
  // The file has ended by now, so redirected this goes straight to `out` and not to `deferred`.
  screen_diagnostic(screen, "Expecting END IF... missing IF structure in line  7", false);
}

TEST(Screen, RedirectedRowsAreWrittenOnceWhenFinal) {
  Screen screen;
  example_run(screen);
  EXPECT_EQ(screen.out,
            "Processing IN.BAS  Line  8\n"
            "Expecting END IF... missing WHILE structure in line  2\n"
            "Expecting WEND... missing IF structure in line  1\n"
            "WEND without WHILE in line  6\n"
            "Expecting END IF... missing IF structure in line  7\n");
}

TEST(Screen, RedirectedTwoDiagnosticsOfOneLineAreSeparatedByAnEmptyRow) {
  Screen screen;
  screen_begin_file(screen, "A.BAS       ");
  screen_diagnostic(screen, "first", true);
  // No line was marked done since the first diagnostic, so the cursor is not on the counter and
  // the line end leaves the empty row.
  screen_diagnostic(screen, "second", true);
  screen_line_done(screen, 1);
  screen_end_file(screen);
  screen_begin_file(screen, "EMPTY.BAS   ");
  screen_end_file(screen);
  EXPECT_EQ(screen.out, "Processing A.BAS         Line  1\nfirst\n\nsecond\nProcessing EMPTY.BAS    \n");
}

TEST(Screen, RedirectedRowsMovedOutBelongRightAfterTheProcessingRow) {
  Screen screen;
  screen_begin_file(screen, "IN.BAS");
  screen_diagnostic(screen, "first", true);
  // The device moves what is held so far out of memory.
  screen.spilled = screen.deferred.size();
  screen.deferred.clear();
  screen_line_done(screen, 1);
  screen_diagnostic(screen, "second", true);
  screen_line_done(screen, 2);
  screen_end_file(screen);
  EXPECT_EQ(screen.out, "Processing IN.BAS  Line  2\nsecond\n");
  // `splice` points just past the Processing row, where the spilled bytes belong, ahead of
  // "second".
  EXPECT_EQ(screen.splice, std::string("Processing IN.BAS  Line  2\n").size());
}

TEST(Screen, FailureStopEndsTheProcessingRowFirst) {
  Screen screen;
  screen_begin_file(screen, "IN.BAS");
  screen_line_done(screen, 3);
  screen_failure(screen, "Disk full in module COLVANE  at address 0101:0182");
  EXPECT_EQ(screen.out,
            "Processing IN.BAS  Line  3\nDisk full in module COLVANE  at address 0101:0182\n");
  // With no file begun there is no counter row to end, so the leading line end shows as an empty
  // row.
  Screen outside;
  screen_failure(outside, "Overflow");
  EXPECT_EQ(outside.out, "\nOverflow\n");
}

TEST(Screen, TerminalRedrawsTheCounterAboveTheDiagnostics) {
  Screen screen;
  screen.terminal = true;
  example_run(screen);
  EXPECT_EQ(screen.out,
            "Processing IN.BAS "
            "\r\x1b[18C Line  1\r\x1b[18C Line  2\r\x1b[18C Line  3"
            "\r\nExpecting END IF... missing WHILE structure in line  2\r\n"
            "\x1b[2A\r\x1b[18C Line  4\r\x1b[2B"
            "Expecting WEND... missing IF structure in line  1\r\n"
            "\x1b[3A\r\x1b[18C Line  5\r\x1b[3B"
            "WEND without WHILE in line  6\r\n"
            "\x1b[4A\r\x1b[18C Line  6\r\x1b[4B"
            "\x1b[4A\r\x1b[18C Line  7\r\x1b[4B"
            "\x1b[4A\r\x1b[18C Line  8\r\x1b[4B"
            "\x1b[4A\r\x1b[18C Line  8\r\x1b[4B"
            "Expecting END IF... missing IF structure in line  7\r\n");
}

TEST(Screen, TerminalFoldsATextThatDoesNotFitTheRow) {
  Screen screen;
  screen.terminal = true;
  screen.width = 20;
  screen_begin_file(screen, "A_RATHER_LONG_NAME.BAS");
  // The name does not fit in the 9 columns left, so it starts a new row and wraps after 20 bytes.
  // "AS " then puts the counter at column 4.
  EXPECT_EQ(screen.out, "Processing \r\nA_RATHER_LONG_NAME.B\r\nAS ");
  screen_line_done(screen, 7);
  screen_redraw_counter(screen);
  EXPECT_EQ(screen.out, "Processing \r\nA_RATHER_LONG_NAME.B\r\nAS \r\x1b[3C Line  7");
}

}  // namespace
}  // namespace colvane
