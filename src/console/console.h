// The console device: standard output, with the Screen model that decides
// what to write, the throttle of the progress counter on a terminal, and the
// key wait of the failure stop.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace colvane {

struct Console {
  Screen screen;
  bool input_is_terminal = false;
  std::int64_t last_redraw_ns = 0;
};

// Looks at standard input and output: whether they are terminals, and the
// terminal's size (the screen is 80 columns, or fewer when it is narrower).
void open_console(Console& console);

// Each step below is written out as soon as it is final: a file's Processing
// row when it starts and its rows when it ends, a row outside a file at
// once, a diagnostic at once on a terminal and with its file's rows when
// redirected.

// Starts the Processing row of a file (the name as shown).
void console_begin_file(Console& console, std::string_view entry);

// Notes that line `line_number` is done; drawn by the next redraw.
inline void console_line_done(Console& console, std::int64_t line_number) {
  screen_line_done(console.screen, line_number);
}

// Shows line `line_number` as the file's progress; on a terminal redrawn at
// most about twenty times a second. Cheap enough to call every few lines.
void console_progress(Console& console, std::int64_t line_number);

// A diagnostic on a row of its own; `line_end_first` marks one raised while
// a line is processed.
void console_diagnostic(Console& console, std::string_view text, bool line_end_first);

// Ends the file's rows.
void console_end_file(Console& console);

// A whole row of text outside a file (usage, messages, summary).
void console_line(Console& console, std::string_view text);

// The failure stop: `text` on a row after the file's rows, then, only when
// standard input and output are both terminals, "Hit any key to return to
// system", pending keys discarded and one key read without echo.
void console_failure(Console& console, std::string_view text);

// Writes out whatever is still held at the end of a run.
void close_console(Console& console);

}  // namespace colvane
