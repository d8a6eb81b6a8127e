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

// Writes out what the screen holds.
void flush_console(Console& console);

// Shows line `line_number` as the file's progress; on a terminal redrawn at
// most about twenty times a second. Cheap enough to call every few lines.
void console_progress(Console& console, std::int64_t line_number);

// The failure stop's key wait: only when standard input and output are both
// terminals, "Hit any key to return to system", pending keys discarded, one
// key read without echo.
void wait_for_key(Console& console);

}  // namespace colvane
