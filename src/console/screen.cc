#include "console/screen.h"

#include "common/number_format.h"

namespace colvane {

namespace {

std::string counter_text(std::int64_t line_number) {
  return " Line " + format_number(line_number);
}

void terminal_newline(Screen& screen) {
  screen.out += "\r\n";
  screen.column = 1;
  ++screen.rows_below;
}

// Prints `text` at the terminal cursor: a text that does not fit in the rest
// of the row starts on the next one; a longer one wraps at the screen width.
void terminal_text(Screen& screen, std::string_view text) {
  auto length = static_cast<std::int64_t>(text.size());
  if (screen.column > 1 && screen.column + length - 1 > screen.width) terminal_newline(screen);
  for (char c : text) {
    if (screen.column > screen.width) terminal_newline(screen);
    screen.out += c;
    ++screen.column;
  }
}

void terminal_move(Screen& screen, const char* direction, int count) {
  if (count <= 0) return;
  screen.out += "\x1b[";
  screen.out += std::to_string(count);
  screen.out += direction;
}

// Past the top of the screen the counter's row cannot be reached any more.
bool counter_out_of_reach(const Screen& screen) { return screen.rows_below >= screen.height - 1; }

void terminal_counter(Screen& screen) {
  if (counter_out_of_reach(screen)) return;
  std::string text = counter_text(screen.line_number);
  int back_down = screen.rows_below;
  terminal_move(screen, "A", back_down);
  screen.out += '\r';
  terminal_move(screen, "C", screen.counter_column - 1);
  screen.out += text;
  if (back_down > 0) {
    screen.out += '\r';
    terminal_move(screen, "B", back_down);
    screen.column = 1;
  } else {
    screen.column = screen.counter_column + static_cast<int>(text.size());
  }
}

// Moves the logical cursor to the start of a free row below everything
// written for the file.
void leave_counter_row(Screen& screen) {
  if (screen.terminal) {
    if (screen.rows_below == 0) terminal_newline(screen);
  }
  screen.on_counter = false;
}

}  // namespace

void screen_begin_file(Screen& screen, std::string_view entry) {
  screen.in_file = true;
  screen.on_counter = true;
  screen.line_number = 0;
  screen.counter_shown = false;
  screen.processing = "Processing ";
  screen.processing += entry;
  screen.processing += ' ';
  if (!screen.terminal) {
    screen.deferred.clear();
    screen.spilled = 0;
    return;
  }
  screen.rows_below = 0;
  terminal_text(screen, "Processing ");
  terminal_text(screen, entry);
  terminal_text(screen, " ");
  // Keep room for a counter of many digits on the counter's row.
  if (screen.column + 15 > screen.width) terminal_newline(screen);
  screen.counter_column = screen.column;
  screen.rows_below = 0;
}

void screen_redraw_counter(Screen& screen) {
  if (screen.terminal && screen.in_file && screen.counter_shown) terminal_counter(screen);
}

void screen_diagnostic(Screen& screen, std::string_view text, bool line_end_first) {
  if (line_end_first) {
    if (screen.on_counter) {
      leave_counter_row(screen);
    } else if (screen.terminal) {
      terminal_newline(screen);
    } else {
      (screen.in_file ? screen.deferred : screen.out) += '\n';
    }
  }
  if (screen.terminal) {
    terminal_text(screen, text);
    terminal_newline(screen);
  } else {
    std::string& rows = screen.in_file ? screen.deferred : screen.out;
    rows += text;
    rows += '\n';
  }
  screen.on_counter = false;
}

void screen_end_file(Screen& screen) {
  if (!screen.in_file) return;
  if (screen.terminal) {
    if (screen.counter_shown && counter_out_of_reach(screen)) {
      if (screen.column > 1) terminal_newline(screen);
      terminal_text(screen, screen.processing);
      terminal_text(screen, counter_text(screen.line_number));
      terminal_newline(screen);
    } else {
      if (screen.counter_shown) terminal_counter(screen);
      if (screen.rows_below == 0) terminal_newline(screen);
    }
  } else {
    screen.out += screen.processing;
    if (screen.counter_shown) screen.out += counter_text(screen.line_number);
    screen.out += '\n';
    if (screen.spilled > 0) screen.splice = screen.out.size();
    screen.out += screen.deferred;
    screen.deferred.clear();
  }
  screen.in_file = false;
  screen.on_counter = false;
}

void screen_line(Screen& screen, std::string_view text) {
  if (screen.terminal) {
    terminal_text(screen, text);
    terminal_newline(screen);
  } else {
    screen.out += text;
    screen.out += '\n';
  }
}

void screen_failure(Screen& screen, std::string_view text) {
  // The line end that starts the failure ends the counter's row; after a
  // diagnostic it leaves an empty row, as any line end at a row's start does.
  bool after_counter = screen.on_counter;
  screen_end_file(screen);
  if (!after_counter) screen_line(screen, "");
  screen_line(screen, text);
}

}  // namespace colvane
