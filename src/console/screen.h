// The console as a run shows it, as a model that turns each step into the
// bytes to write (no I/O here; console.h writes them out).
//
// Each input file has a Processing row whose progress counter rewrites
// itself; the file's diagnostics stand on rows of their own below it, in
// order, never overwriting one another. Two diagnostics of the same input
// line are separated by an empty row.
//
// On a terminal the counter is redrawn in place with ANSI cursor movement,
// within a screen `width` columns wide (texts that do not fit in the rest of
// a row start on the next one); when more rows than the screen holds have
// pushed the counter's row out of reach, the file ends with its Processing
// row shown again with the final counter. Redirected, nothing is ever
// redrawn: each row is written once, when it is final, and a file's rows when
// the file is done.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace colvane {

struct Screen {
  bool terminal = false;
  int width = 80;
  int height = 25;
  std::string out;  // bytes not yet handed to the device

  bool in_file = false;
  bool on_counter = false;     // the logical cursor stands after the counter
  std::int64_t line_number = 0;
  bool counter_shown = false;

  // The Processing text. Redirected, it and the rows below it are held until
  // final; the device may move held rows out of `deferred` to keep it small,
  // `spilled` bytes of them, which come before what `deferred` still holds:
  // `splice` is where in `out` they belong once the file is done.
  std::string processing;
  std::string deferred;
  std::size_t spilled = 0;
  std::size_t splice = std::string::npos;

  // Terminal: the physical cursor, and the counter's place.
  int column = 1;
  int counter_column = 1;
  int rows_below = 0;  // from the counter's row down to the cursor's row
};

// Starts the Processing row of a file: "Processing " + `entry` + " ".
void screen_begin_file(Screen& screen, std::string_view entry);

// Notes that line `line_number` is done: the counter " Line " + number
// stands at its place from now on (what comes next starts after it). Draws
// nothing; a terminal is redrawn by screen_redraw_counter.
inline void screen_line_done(Screen& screen, std::int64_t line_number) {
  screen.line_number = line_number;
  screen.counter_shown = true;
  screen.on_counter = true;
}

// On a terminal, redraws the counter at its place.
void screen_redraw_counter(Screen& screen);

// A diagnostic on a row of its own. `line_end_first` marks one raised while
// a line is processed.
void screen_diagnostic(Screen& screen, std::string_view text, bool line_end_first);

// Ends the file's rows; what follows starts below the last row written.
void screen_end_file(Screen& screen);

// A whole row of text outside a file (usage, messages, summary).
void screen_line(Screen& screen, std::string_view text);

// The failure stop: a line end, then `text` and a line end.
void screen_failure(Screen& screen, std::string_view text);

}  // namespace colvane
