// The console device: standard output, with the Screen model that decides
// what to write, the throttle of the progress counter on a terminal, the key
// wait of the failure stop, and notes on standard error.
//
// A console that cannot be written never stops the run: the first failed
// write is said once on standard error, nothing more is written to standard
// output, and the run ends with exit status 1. Redirected, the rows a file
// holds until it is done are kept in memory up to a small bound and beyond it
// in an unlinked temporary file.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/failure.h"
#include "console/screen.h"

namespace colvane {

// The thread that writes a terminal's bytes while the run goes on (console.cc);
// deleting it waits for what it still holds to be written.
struct TerminalWriter;
struct TerminalWriterStop {
  void operator()(TerminalWriter* writer) const;
};

struct Console {
  Screen screen;
  bool input_is_terminal = false;
  std::int64_t last_redraw_ns = 0;
  std::int64_t last_flush_ns = 0;  // diagnostics on a terminal, written in batches
  bool write_failed = false;  // standard output has failed; nothing more goes to it
  int held_fd = -1;           // the unlinked file of held rows, once needed
  int fd = 1;                 // standard output, or standard error when the text goes there
  bool quiet = false;         // no Processing rows: diagnostics stand as rows of their own
  bool error_is_terminal = false;  // standard error is a terminal too
  // On a terminal, once a batch of diagnostics is first written: the thread
  // that writes the batches, none when no thread could be started.
  std::unique_ptr<TerminalWriter, TerminalWriterStop> writer;
  bool writer_tried = false;
};

// Rows held in memory before they move to the held-rows file.
inline constexpr std::size_t kHeldInMemory = 64 * 1024;

// Looks at standard input and the console's `fd`: whether they are terminals, and the
// terminal's size (the screen is 80 columns, or fewer when it is narrower).
// A standard descriptor that is closed is opened on /dev/null, so that no
// file of the run can take its number; a closed standard output counts as a
// failed write. SIGPIPE is ignored: a reader that went away is a failed
// write, not the end of the run.
void open_console(Console& console);

// Each step below is written out as soon as it is final: a file's Processing
// row when it starts and its rows when it ends, a row outside a file at
// once, diagnostics on a terminal in batches, as often as the counter is
// redrawn, handed to a thread that writes them while the run goes on (and
// all written before the file's end, any other row, a note on standard
// error or the text of a filter), and with its file's rows when redirected;
// diagnostics as rows of their own (quiet) in the same batches anywhere.

// Starts the Processing row of a file (the name as shown).
void console_begin_file(Console& console, std::string_view entry);

// Notes that line `line_number` is done; drawn by the next redraw.
inline void console_line_done(Console& console, std::int64_t line_number) {
  if (!console.quiet) screen_line_done(console.screen, line_number);
}

// Keeps the rows the screen holds within kHeldInMemory, moving the rest to
// the held-rows file; the failure when that file cannot be made or written.
Error bound_held_rows(Console& console);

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

// Writes `text` and a line end on standard error.
void console_note(std::string_view text);

// Writes `bytes` to standard output when the console is elsewhere (the text
// of a filter run, a diff); a failure is the console's failed write.
void write_text_output(Console& console, std::string_view bytes);

// From here on, memory that runs out is the failure stop "Out of memory",
// never an abort: the first time a reserve is given back and std::bad_alloc
// thrown, for the run driver to stop as after any failure; should memory run
// out again, or the program terminate for any reason, the stop's text is
// written straight out and the process exits with status 1.
void guard_memory();

}  // namespace colvane
