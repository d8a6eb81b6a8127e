#include "run/run_driver.h"

#include <new>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "common/failure.h"
#include "control/control_loader.h"
#include "engine/indent_engine.h"
#include "engine/statement_engine.h"
#include "engine/statement_shortcut.h"
#include "engine/style_variants.h"
#include "fs/cores.h"
#include "fs/descriptor.h"
#include "fs/dir_search.h"
#include "fs/errors.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "fs/run_files.h"
#include "fs/signals.h"
#include "fs/spill_file.h"
#include "run/arguments.h"
#include "run/error_file.h"
#include "run/failure_note.h"
#include "run/file_list.h"
#include "run/many_files.h"
#include "run/options.h"
#include "run/pipeline.h"
#include "run/replace.h"
#include "run/run_state.h"

namespace colvane {

namespace {

// Lines between two looks at the clock for the progress counter.
constexpr int kProgressEvery = 256;

void print_lines(Console& console, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) console_line(console, line);
}

// The output of --check and --diff, or of a filter: nothing to settle by name.
Status open_unnamed_output(RunState& run) {
  Error error = run.scratch_output ? create_scratch_output(run.output, run.output_path)
                                   : open_standard_output(run.output);
  if (error != Error::none) return fail(error, Site::output_create);
  // Standard output sent to the input would read its own text for ever.
  if (run.standard_output && run.output.id == run.input.id) {
    return fail(Error::file_already_open, Site::output_same_as_input);
  }
  return {};
}

// The copy-mode output where `output_name` resolves to, and the file there
// now when there is one.
Status find_copy_output(const RunState& run, std::string& path, FileId& id, bool& exists) {
  if (Error error = resolve_for_create(run.output_name, path); error != Error::none) {
    return fail(error, Site::output_create);
  }
  if (Error error = identify_file(path, id, exists); error != Error::none) {
    return fail(error, Site::output_create);
  }
  return {};
}

Status open_output(RunState& run, const std::string& input_name) {
  if (run.scratch_output || run.standard_output) return open_unnamed_output(run);
  if (run.replacement) return open_temp_output(run, input_name);
  std::string path;
  FileId existing;
  bool exists = false;
  if (Status status = find_copy_output(run, path, existing, exists); !status.ok()) return status;
  if (exists && (existing == run.input.id || existing == run.control_id)) {
    return fail(Error::file_already_open, Site::output_same_as_input);
  }
  if (Error error = create_output(path, run.output); error != Error::none) {
    return fail(error, Site::output_create);
  }
  run.output_path = path;
  return {};
}

// Opens the input at `input_path`: in place the very file the search found
// as `entry`, by its name in the mask's directory and never through a link;
// else the file the name leads to. `missing` when there is none to read.
Status open_listed_input(RunState& run, const FileEntry& entry, const std::string& input_path,
                         bool& missing) {
  missing = false;
  run.input_path = input_path;
  if (run.standard_input || !run.in_place) {
    Error opened =
        run.standard_input ? open_standard_input(run.input) : open_input(input_path, run.input);
    return opened == Error::none ? Status{} : fail(opened, Site::input_open);
  }
  Error error = open_input_at(run.work_dir.get(), entry.name, run.input);
  if (error == Error::file_not_found || error == Error::access_error ||
      error == Error::permission_denied) {
    missing = true;
    return {};
  }
  if (error != Error::none) return fail(error, Site::input_open);
  if (!(run.input.id == entry.found)) {
    close_input(run.input);
    return fail(Error::file_already_open, Site::input_changed);
  }
  return {};
}

// Writes what is kept of the next `block` of the bytes from a Ctrl-Z on.
Status write_tail_piece(RunState& run, CtrlZTail& tail, std::string_view block) {
  TailPiece piece = tail_piece(tail, block);
  Error error = write_repeated(run.output, '\x1a', piece.held);
  if (error == Error::none) error = write_bytes(run.output, block.substr(piece.from));
  return error == Error::none ? Status{} : fail(error, Site::output_write);
}

// Whether the input starts as a CR file without a byte-order mark, the
// files whose lines the pipeline cuts as the line loop does.
bool plain_cr_input(RunState& run) {
  std::vector<char> start(kReadBlock);
  std::size_t got = 0;
  if (read_input_at(run.input, 0, start.data(), start.size(), got) != Error::none) return false;
  return plain_cr_start(std::string_view(start.data(), got), got < start.size());
}

// The pipeline ends the text at a Ctrl-Z without keeping what follows: when
// it stopped at one, the bytes from that Ctrl-Z on, the file's first, are
// read again and written as the line loop writes them.
Status copy_ctrl_z_tail_again(RunState& run) {
  std::vector<char> block(kReadBlock);
  CtrlZTail tail;
  std::uint64_t offset = run.input_ctrl_z_at;
  bool found = false;
  for (;;) {
    std::size_t got = 0;
    if (Error error = read_input_at(run.input, offset, block.data(), block.size(), got);
        error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (got == 0) return {};
    offset += got;
    std::string_view bytes(block.data(), got);
    if (!found) {
      std::size_t cut = bytes.find('\x1a');
      if (cut == std::string_view::npos) continue;
      found = true;
      bytes.remove_prefix(cut);
    }
    if (Status status = write_tail_piece(run, tail, bytes); !status.ok()) return status;
  }
}

// Lines of standard input read ahead to choose a style variant, one after
// another, each ended by a NUL (which no line holds), the last followed by
// the padding that a line of the input buffer has after it.
struct HeldInput {
  std::string text;
  std::size_t end = 0;   // where the padding begins
  std::size_t next = 0;  // the next line to give back
};

// How much of a file's start chooses its variant, counting each line's
// text and one byte for its end: the lines that begin before it. Standard
// input holds those lines for the real pass, and a named file is chosen by
// the same lines, so that a text takes one variant both ways and a large
// file is not read whole twice.
constexpr std::size_t kChoiceBytes = 4u << 20;

// The diagnostics queued so far, shown and copied to the error file.
Status deliver_pending(RunState& run, const IndentState& state) {
  if (run.diagnostics.pending.empty()) return {};
  if (Status status = deliver_diagnostics(run); !status.ok()) return status;
  console_line_done(run.console, state.line_number);
  return {};
}

// Writes the lines that the engine gives back once a later line has
// decided their width (<COMMENTNEXT>), each with its messages, and then
// shows the messages of the line that decided it.
Status write_held_lines(RunState& run, const ControlSettings& settings, IndentState& state) {
  IndentedLine out;
  // (Only the statement engine holds lines.)
  while (take_held_statement_line(state, settings, run.diagnostics, out)) {
    if (Status status = deliver_pending(run, state); !status.ok()) return status;
    if (Error error = write_padded_line(run.output, out.blanks, out.text); error != Error::none) {
      return fail(error, Site::output_write);
    }
  }
  // A held line that could not be read back from its spill file.
  if (state.held.lost) return fail(Error::out_of_memory, Site::out_of_memory);
  return deliver_pending(run, state);
}

// The next line of the input, from those of standard input held first;
// `got` false at the end.
inline Error next_input_line(RunState& run, HeldInput& held, std::string_view& line, bool& got) {
  if (held.next < held.end) [[unlikely]] {
    std::size_t stop = held.text.find('\0', held.next);
    line = std::string_view(held.text).substr(held.next, stop - held.next);
    held.next = stop + 1;
    got = true;
    return Error::none;
  }
  return read_line(run.input, line, got);
}

// What the statement engine's line loop keeps for a file: the engine's
// record, and the glance that each line's shortcut takes.
struct StatementLoop {
  StatementWork work;
  LineGlance look;
};

// The engine's record for a file: the statement engine's, or none.
struct NoWork {};
template <bool kStatements>
inline auto work_for(RunState& run, const ControlSettings& settings, IndentState& state) {
  if constexpr (kStatements) {
    return StatementLoop{StatementWork{state, settings, run.stack, run.diagnostics}, {}};
  } else {
    (void)run, (void)settings, (void)state;
    return NoWork{};
  }
}

// The engine's answer for `line`: the line engine's as its record, the
// statement engine's in registers, its shortcut inline.
// (The line by reference: the copy that the call takes on the stack is
// then pushed straight from where the loop keeps it.)
inline IndentedLine take_line(NoWork, IndentState& state, const ControlSettings& settings,
                              RunState& run, const std::string_view& line) {
  return indent_line(state, settings, run.stack, run.diagnostics, line);
}
inline StatementLine take_line(StatementLoop& loop, IndentState&, const ControlSettings&,
                               RunState&, std::string_view line) {
  // (The driver's state shares no cuts: scoring's states are its own.)
  return shortcut_line<false>(loop.work, loop.look, line);
}

// Writes a line as the engine answered it, unless it is held.
inline Error write_answer(OutputFile& output, const IndentedLine& out) {
  return out.held ? Error::none : write_padded_line(output, out.blanks, out.text);
}
inline Error write_answer(OutputFile& output, StatementLine answer) {
  if (plain_line(answer)) [[likely]] {
    return write_padded_line(output, written_blanks(answer), written_text(answer));
  }
  return write_answer(output, unpacked_line(answer));
}

// Writes the rest of the input's lines, each as the engine makes it (the
// statement engine's where `kStatements`, else the line engine's), with its
// messages and the held lines it gives back; progress every kProgressEvery
// lines, the first after `countdown`. (A template, so that each engine has
// its own copy of the loop with the engine's call inlined or direct.)
template <bool kStatements>
Status write_lines(RunState& run, const ControlSettings& settings, IndentState& state,
                   HeldInput& held, int countdown) {
  auto work = work_for<kStatements>(run, settings, state);
  std::string_view line;
  bool got = false;
  while (true) {
    if (Error error = next_input_line(run, held, line, got); error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (!got) return {};
    auto out = take_line(work, state, settings, run, line);
    if (!run.diagnostics.pending.empty()) {
      if (Status status = deliver_diagnostics(run); !status.ok()) return status;
      console_line_done(run.console, state.line_number);
    }
    if (state.line_number == 1 && run.input.buffer.bom) [[unlikely]] {
      if (Error error = write_bytes(run.output, kUtf8Bom); error != Error::none) {
        return fail(error, Site::output_write);
      }
    }
    run.output.line_end = output_line_end(run.input.buffer);
    if (state.release_width >= 0) [[unlikely]] {
      if (Status status = write_held_lines(run, settings, state); !status.ok()) return status;
    }
    // The engine's text is a line of the input buffer or its own copy, both
    // followed by the padding that the block copy may read. A held line
    // comes back later.
    if (Error error = write_answer(run.output, out); error != Error::none) {
      return fail(error, Site::output_write);
    }
    if (--countdown == 0) {
      countdown = kProgressEvery;
      console_progress(run.console, state.line_number);
    }
  }
}

// write_lines for the statement engine, out of line: the loop then has its
// registers to itself, rather than sharing them with all of process_file.
[[gnu::noinline]] Status write_statement_lines(RunState& run, const ControlSettings& settings,
                                               IndentState& state, HeldInput& held,
                                               int countdown) {
  return write_lines<true>(run, settings, state, held, countdown);
}

// The rest of the file's lines by the line engine: in the pipeline where it
// applies, else by the line loop. (Out of line, as write_statement_lines,
// for the same reason.)
[[gnu::noinline]] Status reindent_lines(RunState& run, const ControlSettings& settings,
                                       IndentState& state, HeldInput& held) {
  // (Control files with capabilities for real code never take the pipeline.)
  if (PipelineShape shape = pipeline_shape(run.workers);
      pipeline_applies(run, settings, shape) && plain_cr_input(run)) {
    run.input_ctrl_z = false;
    bool started = false;
    Status status = reindent_in_pipeline(run, settings, state, shape, started);
    if (started) {
      if (!status.ok() || !run.input_ctrl_z) return status;
      return copy_ctrl_z_tail_again(run);
    }
    // No threads to be had: the line loop does the file, as with -j 1.
  }
  return write_lines<false>(run, settings, state, held, kProgressEvery);
}

// What the reading that chose a file's style variant did of the real pass.
// While every variant writes each line alike, the first one's reading is
// the real pass and its lines are written as they are read: the lines
// through `written`. `kept`: all it read is done, and the state and the
// run's stack are that variant's after it; else the real pass takes the
// lines written through the engine again, writing nothing.
struct ChoiceDone {
  bool kept = false;
  std::int64_t written = 0;
  int countdown = kProgressEvery;
};

// Shows `messages` from `from` to `to`, as deliver_pending shows the queue.
Status deliver_messages(RunState& run, std::vector<Diagnostic>& messages, std::size_t from,
                        std::size_t to, std::int64_t line_number) {
  if (from == to) return {};
  for (std::size_t i = from; i < to; ++i) run.diagnostics.pending.push_back(std::move(messages[i]));
  if (Status status = deliver_diagnostics(run); !status.ok()) return status;
  console_line_done(run.console, line_number);
  return {};
}

// Writes the line numbered `line_number` as `written` has it, each step as
// reindent_statement_lines takes it: the messages after the engine, the
// byte-order mark, the held lines given back with theirs, the line.
Status write_chosen_line(RunState& run, WrittenLine& written, std::int64_t line_number) {
  if (written.plain) [[likely]] {
    if (line_number == 1 && run.input.buffer.bom) [[unlikely]] {
      if (Error error = write_bytes(run.output, kUtf8Bom); error != Error::none) {
        return fail(error, Site::output_write);
      }
    }
    run.output.line_end = output_line_end(run.input.buffer);
    if (!written.writes) return {};
    Error error = write_padded_line(run.output, written.blanks, written.text);
    return error == Error::none ? Status{} : fail(error, Site::output_write);
  }
  std::size_t shown = 0;
  for (std::size_t i = 0; i < written.steps.size(); ++i) {
    const WrittenLine::Step& step = written.steps[i];
    if (Status status = deliver_messages(run, written.messages, shown, step.messages_end, line_number);
        !status.ok()) {
      return status;
    }
    shown = step.messages_end;
    if (i == 0) {
      if (line_number == 1 && run.input.buffer.bom) [[unlikely]] {
        if (Error error = write_bytes(run.output, kUtf8Bom); error != Error::none) {
          return fail(error, Site::output_write);
        }
      }
      run.output.line_end = output_line_end(run.input.buffer);
    }
    if (!step.writes) continue;
    if (Error error = write_padded_line(run.output, step.blanks, step.text); error != Error::none) {
      return fail(error, Site::output_write);
    }
  }
  return {};
}

// Takes a line that the reading that chose the variant wrote already
// through the engine: the held lines it gives back and all messages go.
Status pass_written_line(RunState& run, const ControlSettings& settings, IndentState& state) {
  IndentedLine out;
  while (take_held_statement_line(state, settings, run.diagnostics, out)) {
  }
  run.diagnostics.pending.clear();
  if (state.held.lost) return fail(Error::out_of_memory, Site::out_of_memory);
  return {};
}

// reindent_lines for settings with capabilities for real code, which never
// take the pipeline, after the reading that chose the variant (`done`):
// the lines it wrote are taken through the engine first, writing nothing.
Status reindent_statement_lines(RunState& run, const ControlSettings& settings, IndentState& state,
                                HeldInput& held, const ChoiceDone& done) {
  const StatementWork work{state, settings, run.stack, run.diagnostics};
  int countdown = done.countdown;
  std::string_view line;
  bool got = false;
  while (state.line_number < done.written) {
    if (Error error = next_input_line(run, held, line, got); error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (!got) return {};
    indent_statement_line(work, line);
    if (Status status = pass_written_line(run, settings, state); !status.ok()) return status;
    if (--countdown == 0) countdown = kProgressEvery;
  }
  return write_statement_lines(run, settings, state, held, countdown);
}

// After the lines: the input's bytes from its first Ctrl-Z on, when they are
// more than Ctrl-Z characters, as they stand.
Status copy_ctrl_z_tail(RunState& run) {
  CtrlZTail tail;
  for (;;) {
    std::string_view block;
    if (Error error = read_tail(run.input, block); error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (block.empty()) return {};
    if (Status status = write_tail_piece(run, tail, block); !status.ok()) return status;
  }
}

Status finish_output(RunState& run) {
  // A temporary file stays open: its descriptor serves the comparison, the
  // owner and mode, the sync and the checks before the rename. The sync
  // comes after the attributes, so that one covers both, and a temporary
  // file equal to its input is removed unsynced. The scratch output stays
  // open too: closing it would take it away before it is compared.
  bool keep = run.scratch_output || (run.replacement && !run.standard_output);
  Error error = keep ? flush_output(run.output) : close_output(run.output);
  return error == Error::none ? Status{} : fail(error, Site::output_close);
}

// The settings for the file at `input_path`: with style variants, the one
// that agrees best with the indentation of the file's start, which takes a
// first reading of that start; what that reading did of the real pass goes
// to `done` (and, kept, the state to `state`).
Status settings_for_file(RunState& run, const std::string& input_path,
                         const ControlSettings*& settings, HeldInput& held, IndentState& state,
                         ChoiceDone& done) {
  settings = &run.settings;
  if (run.settings.variants.size() < 2) return {};
  VariantScore score;
  score.make_store = open_spill_file;
  // The first variant's reading serves as the real pass while all write
  // alike: so with the statement engine (the line engine may take the
  // pipeline), and from a stack whose copy spills as the stack itself would.
  score.record = run.stack.spilled == 0;
  for (const ControlSettings& variant : run.settings.variants) {
    score.record = score.record && uses_capabilities(variant);
  }
  // (Lines of the input buffer, and those held, are padded.)
  start_scoring(score, run.settings, run.stack, true);
  std::string_view line;
  bool got = false;
  std::size_t chosen_by = 0;
  int countdown = kProgressEvery;
  // Standard input is read once: the lines that choose are held for the
  // real pass.
  while (chosen_by < kChoiceBytes) {
    if (Error error = read_line(run.input, line, got); error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (!got) break;
    score_line(score, run.settings, line);
    if (score.alike) {
      const std::int64_t line_number = score.runs.front().state.line_number;
      if (Status status = write_chosen_line(run, score.runs.front().written, line_number); !status.ok()) {
        return status;
      }
      done.written = line_number;
      if (--countdown == 0) {
        countdown = kProgressEvery;
        console_progress(run.console, line_number);
      }
    }
    chosen_by += line.size() + 1;
    if (run.standard_input) {
      held.text.append(line);
      held.text.push_back('\0');
    }
  }
  held.end = held.text.size();
  held.text.append(kLinePadding, '\0');
  // Every variant wrote every line alike and none holds a line that the
  // end of the reading would place: they all score alike, and the first is
  // chosen, whose reading has done the real pass so far.
  if (all_alike_so_far(score)) {
    settings = &run.settings.variants.front();
    state = std::move(score.runs.front().state);
    state.shared_cuts = nullptr;
    run.stack = std::move(score.runs.front().stack);
    held.next = held.end;
    done.kept = true;
    done.countdown = countdown;
    return {};
  }
  finish_scoring(score, run.settings);
  settings = &run.settings.variants[best_variant(score)];
  if (run.standard_input) return {};
  // Read again from the start, and the same file: a replacement checks
  // against what was first opened.
  FileState first = run.input.opened;
  close_input(run.input);
  Error error = run.in_place ? open_input_at(run.work_dir.get(), run.input_name, run.input)
                             : open_input(input_path, run.input);
  if (error != Error::none) return fail(error, Site::input_open);
  if (!(run.input.opened == first)) return fail(Error::file_already_open, Site::input_changed);
  return {};
}

}  // namespace

Status process_file(RunState& run, const FileEntry& entry, const std::string& input_path) {
  IndentState state;
  state.padded_lines = true;  // the lines come from the input file's LineBuffer
  run.input_name = entry.name;
  if (!run.input.fd.is_open()) {
    bool missing = false;
    if (Status status = open_listed_input(run, entry, input_path, missing); !status.ok()) {
      return status;
    }
    if (missing) return fail(Error::file_not_found, Site::input_open);
  }
  if (run.error_file_created && run.input.id == run.error_file.id) {
    return fail(Error::file_already_open, Site::input_is_error_file);
  }
  console_begin_file(run.console, entry.shown);
  if (Status status = open_output(run, entry.name); !status.ok()) return status;
  if (Status status = open_error_file(run); !status.ok()) return status;
  const ControlSettings* settings = nullptr;
  HeldInput held;
  // Comment lines waiting for the next code line spill beyond their share
  // of memory.
  state.held.make_store = open_spill_file;
  ChoiceDone done;
  if (Status status = settings_for_file(run, input_path, settings, held, state, done);
      !status.ok()) {
    return status;
  }
  if (Status status = uses_capabilities(*settings)
                          ? reindent_statement_lines(run, *settings, state, held, done)
                          : reindent_lines(run, *settings, state, held);
      !status.ok()) {
    return status;
  }
  finish_file(state, *settings, run.stack, run.diagnostics);
  if (Status status = write_held_lines(run, *settings, state); !status.ok()) return status;
  // Open structures that went to the spill file and cannot come back: the
  // memory the run was allowed is not enough for them.
  if (run.stack.lost) return fail(Error::out_of_memory, Site::out_of_memory);
  if (!run.diagnostics.pending.empty()) {
    if (Status status = deliver_diagnostics(run); !status.ok()) return status;
  }
  if (Status status = copy_ctrl_z_tail(run); !status.ok()) return status;
  if (Status status = finish_output(run); !status.ok()) return status;
  if (state.line_number > 0) console_line_done(run.console, state.line_number);
  if (run.replacement && !run.standard_output) {
    if (Status status = replace_input_file(run); !status.ok()) return status;
  }
  close_input(run.input);
  console_end_file(run.console);
  return {};
}

namespace {

Status end_of_run(RunState& run, std::size_t file_count) {
  if (!run.batch.empty()) {
    if (Status status = commit_batch(run); !status.ok()) return status;
  }
  if (Status status = report_run_summary(run, file_count); !status.ok()) return status;
  // A structure left open is named with the file it opened in, which with
  // structures carried from file to file can be an earlier one.
  if (run.gnu_messages && !run.stack.entries.empty()) {
    run.message_name = run.message_names[run.stack.entries.back().file];
  }
  report_unclosed_structures(run.stack, run.settings, run.diagnostics);
  if (Status status = deliver_diagnostics(run); !status.ok()) return status;
  return close_error_file(run);
}

// The control file that `word` names: in the current directory, or, for a
// bare name found nowhere there, among the installed ones.
Error find_control_file(const CommandWord& word, std::string& path) {
  Error found = find_file(word.typed, path);
  if (found != Error::file_not_found || word.typed.find('/') != std::string::npos) return found;
  for (const std::string& directory : installed_control_directories()) {
    if (find_file(join_path(directory, word.typed), path) == Error::none) return Error::none;
  }
  return found;
}

// Loads the control file; false when it is not found (said on the console).
Status load_control(RunState& run, const CommandWord& control, bool& loaded) {
  run.control_name = control.typed;
  std::string control_path;
  Error found = find_control_file(control, control_path);
  // A name that matches several files but for letter case is a failure, never
  // "not found": the file is there, only which one is meant is unclear.
  if (found == Error::bad_file_name) return fail(found, Site::load_control_open);
  loaded = found == Error::none;
  if (!loaded) {
    console_line(run.console, control.shown + " Indent File not found...");
    // Something at the name that is no readable file (a directory, a
    // device) is not "no such file".
    FileId id;
    bool exists = false;
    if (identify_file(control.typed, id, exists) == Error::none && exists) {
      console_note("colvane: " + control.typed + ": not a file that can be read");
      return {};
    }
    std::string places;
    for (const std::string& directory : installed_control_directories()) {
      places += (places.empty() ? "" : ", ") + directory;
    }
    console_note("colvane: " + control.typed + ": no such control file here" +
                 (control.typed.find('/') == std::string::npos ? " nor in " + places : ""));
    return {};
  }
  if (Status status = load_control_file(control_path, run.settings); !status.ok()) return status;
  // Deep stacks go to a spill file, for both engines.
  run.stack.make_store = open_spill_file;
  bool control_exists = false;
  if (Error error = identify_file(control_path, run.control_id, control_exists);
      error != Error::none) {
    return fail(error, Site::load_control_read);
  }
  return {};
}

// The one entry of a run that reads standard input: named in messages and
// after its error file by --stdin-name, without which it makes no error file.
FileEntry standard_input_entry(RunState& run, const Options& options) {
  FileEntry entry;
  entry.name = options.stdin_name.empty() ? std::string(1, '-') : options.stdin_name;
  entry.shown = printable_name(ascii_upper(entry.name));
  run.message_name = entry.name;
  if (options.stdin_name.empty()) run.settings.error_file = false;
  return entry;
}

// An in-place list that came out empty: a name without wildcards is a file
// that is not there, as a missing copy-mode input is; a mask that matches
// nothing ends the run as any other, saying so on standard error.
bool report_empty_list(RunState& run, const CommandWord& mask, int& exit_code) {
  if (mask.typed.empty()) return false;
  if (mask.typed.find_first_of("*?") == std::string::npos) {
    console_line(run.console, printable_name(mask.shown) + " is not found...");
    exit_code = 1;
    return true;
  }
  console_note("colvane: no file matches " + printable_name(mask.shown));
  return false;
}

// Settles the error file against the whole list before anything is made.
Status settle_before_anything(RunState& run, FileList& list) {
  std::string output_path;
  FileId output_id;
  bool output_exists = false;
  bool named_output = !run.replacement && !run.standard_output;
  if (run.settings.error_file && named_output && !list.entries.empty()) {
    if (Status status = find_copy_output(run, output_path, output_id, output_exists);
        !status.ok()) {
      return status;
    }
  }
  return settle_error_file(run, list, output_path, output_exists ? &output_id : nullptr);
}

Status run_steps(RunState& run, const CommandLine& line, int& exit_code) {
  const std::vector<CommandWord>& words = line.words;
  if (words.empty()) {
    print_lines(run.console, usage_lines());
    return {};
  }
  bool loaded = false;
  if (Status status = load_control(run, words[0], loaded); !status.ok() || !loaded) {
    if (!loaded) exit_code = 1;
    return status;
  }
  const Options& options = line.options;
  if (options.in_place || options.check || options.diff) {
    return run_many_files(run, options, std::vector<CommandWord>(words.begin() + 1, words.end()),
                          exit_code);
  }

  static const CommandWord kNoWord;
  const CommandWord& input = words.size() > 1 ? words[1] : kNoWord;
  RunMode mode = words.size() > 2 || run.standard_input ? RunMode::copy : RunMode::in_place;
  run.output_name = words.size() > 2 ? words[2].typed : kTempFileName;
  // Standard input has no file to replace: a temporary-file name is then an
  // output like any other.
  run.replacement = !run.standard_output && !run.standard_input &&
                    (mode == RunMode::in_place || words[2].shown == kTempFileName);
  if (run.replacement) run.output_name = kTempFileName;

  run.in_place = mode == RunMode::in_place;
  run.batching = run.in_place && run.replacement && !run.standard_output && !run.scratch_output;
  if (run.batching) run.batch_files = batch_files_within(descriptors_allowed());

  // Another run over the same directory finishes before this one begins,
  // and the list is made after it: one made while it worked names files it
  // has replaced since, which would look like another writer's. A lock that
  // is free is taken before the list is made, and the list made once; else
  // the run waits for it only when the list has a file.
  std::string locked_directory;
  bool locked = run.in_place && mask_directory(input.typed, locked_directory) &&
                lock_at_once(locked_directory);
  FileList list;
  if (run.standard_input) {
    add_listed_file(list, standard_input_entry(run, options));
  } else if (Status status = build_file_list(mode, input, list); !status.ok()) {
    return status;
  }
  if (run.in_place && !list.entries.empty() && !(locked && list.directory == locked_directory)) {
    if (Status status = lock_for_replacement(list.directory); !status.ok()) return status;
    if (Status status = build_file_list(mode, input, list); !status.ok()) return status;
  }
  if (run.in_place) {
    run.work_directory = list.directory;
    if (list.entries.empty() && report_empty_list(run, input, exit_code)) return {};
    if (!list.entries.empty()) {
      run.work_dir = open_directory(run.work_directory);
      if (!run.work_dir.is_open()) return fail(last_error(), Site::file_list_search);
    }
  }
  if (Status status = settle_before_anything(run, list); !status.ok()) return status;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    const FileEntry entry = listed_file(list, i);
    std::string input_path;
    bool missing = false;
    if (run.in_place) {
      input_path = join_path(run.work_directory, entry.name);
      if (Status status = open_listed_input(run, entry, input_path, missing); !status.ok()) {
        return status;
      }
    } else if (!run.standard_input) {
      Error found_input = find_file(entry.name, input_path);
      if (found_input == Error::bad_file_name) {
        run.input_name = entry.name;
        return fail(found_input, Site::input_open);
      }
      missing = found_input != Error::none;
    }
    if (missing) {
      console_line(run.console, entry.shown + " is not found...");
      exit_code = 1;
      return {};
    }
    if (!run.standard_input) run.message_name = input_path;
    if (run.gnu_messages) {
      run.stack.file = run.message_names.size();
      run.message_names.push_back(run.message_name);
    }
    if (Status status = process_file(run, entry, input_path); !status.ok()) return status;
  }
  return end_of_run(run, list.entries.size());
}

// Closes every file still open; each keeps what was written to it.
void close_all(RunState& run) {
  close_input(run.input);
  close_output(run.output);
  close_output(run.error_file);
}

// What the options ask of the run's console and files. A filter's text goes
// to standard output, and then the console goes to standard error.
void configure_run(RunState& run, const CommandLine& line) {
  const std::vector<CommandWord>& words = line.words;
  // The many-file modes read a "-" among their names on their own.
  bool many = line.options.in_place || line.options.check || line.options.diff;
  run.standard_input = !many && words.size() > 1 && words[1].typed == "-";
  run.standard_output = !many && ((words.size() > 2 && words[2].typed == "-") ||
                                  (words.size() == 2 && run.standard_input));
  run.gnu_messages = line.options.messages == "gnu";
  run.console.quiet = line.options.quiet || run.gnu_messages;
  if (run.standard_output || line.options.diff) run.console.fd = 2;
}

// A usage error, -h and --version make no run: true when `line` is one of
// them, with its exit status in `status`.
bool handled_alone(const CommandLine& line, int& status) {
  if (!line.error.empty()) {
    console_note("colvane: " + line.error +
                 (line.usage_after ? "" : " (colvane --help lists the options)"));
    if (line.usage_after) {
      for (const std::string& text : usage_lines()) console_note(text);
    }
    status = 2;
    return true;
  }
  if (!line.options.help && !line.options.version) return false;
  Console console;
  open_console(console);
  if (line.options.help) {
    print_lines(console, help_lines());
  } else {
    console_line(console, "colvane " COLVANE_VERSION);
  }
  close_console(console);
  status = console.write_failed ? 1 : 0;
  return true;
}

}  // namespace

int run(int argc, char** argv) {
  guard_memory();
  CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  if (int status = 0; handled_alone(line, status)) return status;
  RunState run;
  configure_run(run, line);
  unsigned long jobs = jobs_asked(line.options);
  run.workers = jobs > 0 ? jobs : default_workers(available_cores());
  share_allocator_arenas();
  open_console(run.console);
  ignore_file_size_signal();
  int exit_code = 0;
  Status status;
  try {
    status = run_steps(run, line, exit_code);
  } catch (const std::bad_alloc&) {
    // A line longer than the memory the run may have, say: a failure stop
    // like any other, with every file keeping what was written to it, not
    // an abort that leaves the console without a word.
    status = fail(Error::out_of_memory, Site::out_of_memory);
  }
  // The replacements waiting in a batch are made before the run ends, the
  // way it ends: they are of files the run has done.
  if (!run.batch.empty()) {
    Status committed = commit_batch(run);
    if (!committed.ok()) status = committed;
  }
  close_all(run);
  if (!status.ok()) {
    console_failure(run.console, failure_text(status));
    // After the console's rows, so that where both streams meet (a filter's
    // console, 2>&1) the reason follows the row it explains. On a terminal
    // that shows both, the console's failure text says it.
    if (!(run.console.screen.terminal && run.console.error_is_terminal)) {
      console_note(failure_note(run, status));
    }
    return 1;
  }
  close_console(run.console);
  // A run whose console failed did its work, but nobody saw it say so; and a
  // --check whose rows were lost cannot say which files would change.
  return run.console.write_failed ? 1 : exit_code;
}

}  // namespace colvane
