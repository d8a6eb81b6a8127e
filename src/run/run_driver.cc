#include "run/run_driver.h"

#include <new>
#include <string>
#include <vector>

#include "common/failure.h"
#include "control/control_loader.h"
#include "engine/indent_engine.h"
#include "engine/style_variants.h"
#include "fs/cores.h"
#include "fs/paths.h"
#include "fs/signals.h"
#include "run/arguments.h"
#include "run/error_file.h"
#include "run/file_list.h"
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

Status open_output(RunState& run, const std::string& input_name) {
  if (Status status = lock_for_replacement(run); !status.ok()) return status;
  std::string path = run.temp_path;
  if (path.empty()) {
    if (Error error = resolve_for_create(run.output_name, path); error != Error::none) {
      return fail(error, Site::output_create);
    }
    // In place every file's output is the temporary file, and every
    // replacement takes it away again. Once it is found under its own
    // spelling or under none, later files take that spelling without the
    // search for another one, which reads the whole directory: in a directory
    // of thousands of files it would cost more than the files themselves.
    if (run.replacement && path == kTempFileName) run.temp_path = path;
  }
  FileId existing;
  bool exists = false;
  if (Error error = identify_file(path, existing, exists); error != Error::none) {
    return fail(error, Site::output_create);
  }
  if (exists && (existing == run.input.id || existing == run.control_id)) {
    return fail(Error::file_already_open, Site::output_same_as_input);
  }
  if (Status status = check_error_file(run, input_name, path, exists ? &existing : nullptr);
      !status.ok()) {
    return status;
  }
  if (Error error = create_output(path, run.output); error != Error::none) {
    return fail(error, Site::output_create);
  }
  run.output_path = path;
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
// it stopped at one, the bytes from the file's first Ctrl-Z on are read again
// and written as the line loop writes them.
Status copy_ctrl_z_tail_again(RunState& run) {
  std::vector<char> block(kReadBlock);
  CtrlZTail tail;
  std::uint64_t offset = 0;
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

Status reindent_lines(RunState& run, const ControlSettings& settings, IndentState& state) {
  // (Control files with capabilities for real code never take the pipeline.)
  if (PipelineShape shape = pipeline_shape(run.workers);
      pipeline_applies(run, shape) && plain_cr_input(run)) {
    run.input_ctrl_z = false;
    Status status = reindent_in_pipeline(run, state, shape);
    if (!status.ok() || !run.input_ctrl_z) return status;
    return copy_ctrl_z_tail_again(run);
  }
  int countdown = kProgressEvery;
  std::string_view line;
  bool got = false;
  while (true) {
    if (Error error = read_line(run.input, line, got); error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (!got) return {};
    IndentedLine out = indent_line(state, settings, run.stack, run.diagnostics, line);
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
    // The engine's text is a line of the input buffer or its own copy, both
    // followed by the padding that the block copy may read.
    if (Error error = write_padded_line(run.output, out.blanks, out.text); error != Error::none) {
      return fail(error, Site::output_write);
    }
    if (--countdown == 0) {
      countdown = kProgressEvery;
      console_progress(run.console, state.line_number);
    }
  }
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
  // No sync here in place: the replacement syncs the temporary file before
  // it renames it (after taking the input's attributes, so one sync covers
  // both), and a temporary file equal to its input is removed unsynced.
  Error error = close_output(run.output);
  return error == Error::none ? Status{} : fail(error, Site::output_close);
}

// The settings for the file at `input_path`: with style variants, the one
// that agrees best with the file's own indentation, which takes a first
// reading of the whole file.
Status settings_for_file(RunState& run, const std::string& input_path,
                         const ControlSettings*& settings) {
  settings = &run.settings;
  if (run.settings.variants.size() < 2) return {};
  VariantScore score;
  start_scoring(score, run.settings, run.stack);
  std::string_view line;
  bool got = false;
  while (true) {
    if (Error error = read_line(run.input, line, got); error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (!got) break;
    score_line(score, run.settings, line);
  }
  close_input(run.input);
  if (Error error = open_input(input_path, run.input); error != Error::none) {
    return fail(error, Site::input_open);
  }
  settings = &run.settings.variants[best_variant(score)];
  return {};
}

// Reindents the file that `entry` names, found at `input_path`.
Status process_file(RunState& run, const FileEntry& entry, const std::string& input_path) {
  IndentState state;
  state.padded_lines = true;  // the lines come from the input file's LineBuffer
  if (Error error = open_input(input_path, run.input); error != Error::none) {
    return fail(error, Site::input_open);
  }
  if (run.error_file_created && run.input.id == run.error_file.id) {
    return fail(Error::file_already_open, Site::input_is_error_file);
  }
  console_begin_file(run.console, entry.shown);
  if (Status status = open_output(run, entry.name); !status.ok()) return status;
  if (Status status = open_error_file(run, entry.name); !status.ok()) return status;
  const ControlSettings* settings = nullptr;
  if (Status status = settings_for_file(run, input_path, settings); !status.ok()) return status;
  if (Status status = reindent_lines(run, *settings, state); !status.ok()) return status;
  finish_file(state, *settings, run.stack);
  if (Status status = copy_ctrl_z_tail(run); !status.ok()) return status;
  close_input(run.input);
  if (Status status = finish_output(run); !status.ok()) return status;
  if (state.line_number > 0) console_line_done(run.console, state.line_number);
  if (run.replacement) {
    if (Status status = replace_input_file(run, input_path); !status.ok()) return status;
  }
  console_end_file(run.console);
  return {};
}

Status end_of_run(RunState& run, std::size_t file_count) {
  if (Status status = report_run_summary(run, file_count); !status.ok()) return status;
  report_unclosed_structures(run.stack, run.settings, run.diagnostics);
  if (Status status = deliver_diagnostics(run); !status.ok()) return status;
  return close_error_file(run);
}

Status run_steps(RunState& run, const std::vector<CommandWord>& words, int& exit_code) {
  if (words.empty()) {
    print_lines(run.console, usage_lines());
    return {};
  }
  const CommandWord& control = words[0];
  std::string control_path;
  Error found = find_file(control.typed, control_path);
  // A name that matches several files but for letter case is a failure, never
  // "not found": the file is there, only which one is meant is unclear.
  if (found == Error::bad_file_name) return fail(found, Site::load_control_open);
  if (found != Error::none) {
    console_line(run.console, control.shown + " Indent File not found...");
    exit_code = 1;
    return {};
  }
  if (Status status = load_control_file(control_path, run.settings); !status.ok()) return status;
  bool control_exists = false;
  if (Error error = identify_file(control_path, run.control_id, control_exists);
      error != Error::none) {
    return fail(error, Site::load_control_read);
  }

  static const CommandWord kNoWord;
  const CommandWord& input = words.size() > 1 ? words[1] : kNoWord;
  RunMode mode = words.size() > 2 ? RunMode::copy : RunMode::in_place;
  run.output_name = mode == RunMode::copy ? words[2].typed : kTempFileName;
  run.replacement = mode == RunMode::in_place || words[2].shown == kTempFileName;
  if (run.replacement) run.output_name = kTempFileName;

  FileList list;
  if (Status status = build_file_list(mode, input, list); !status.ok()) return status;
  for (const FileEntry& entry : list.entries) {
    std::string input_path;
    Error found_input = find_file(entry.name, input_path);
    if (found_input == Error::bad_file_name) return fail(found_input, Site::input_open);
    if (found_input != Error::none) {
      console_line(run.console, entry.shown + " is not found...");
      exit_code = 1;
      return {};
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

// The options that parse but do not run yet.
bool not_built_yet(const CommandLine& line, int& status) {
  const Options& o = line.options;
  bool dash = false;
  for (std::size_t i = 1; i < line.words.size(); ++i) dash = dash || line.words[i].typed == "-";
  if (!(o.in_place || o.recursive || o.check || o.diff || o.quiet || !o.messages.empty() ||
        !o.stdin_name.empty() || dash)) {
    return false;
  }
  console_note("colvane: this option is not available yet");
  status = 2;
  return true;
}

// A usage error, -h and --version make no run: true when `line` is one of
// them, with its exit status in `status`.
bool handled_alone(const CommandLine& line, int& status) {
  if (!line.error.empty()) {
    console_note("colvane: " + line.error);
    if (line.usage_after) {
      for (const std::string& text : usage_lines()) console_note(text);
    }
    status = 2;
    return true;
  }
  if (!line.options.help && !line.options.version) return not_built_yet(line, status);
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
  unsigned long jobs = jobs_asked(line.options);
  run.workers = jobs > 0 ? jobs : default_workers(available_cores());
  open_console(run.console);
  ignore_file_size_signal();
  int exit_code = 0;
  Status status;
  try {
    status = run_steps(run, line.words, exit_code);
  } catch (const std::bad_alloc&) {
    // A line longer than the memory the run may have, say: a failure stop
    // like any other, with every file keeping what was written to it, not
    // an abort that leaves the console without a word.
    status = fail(Error::out_of_memory, Site::out_of_memory);
  }
  close_all(run);
  if (!status.ok()) {
    console_failure(run.console, failure_text(status));
    return 1;
  }
  close_console(run.console);
  // A run whose console failed did its work, but nobody saw it say so.
  return run.console.write_failed && exit_code == 0 ? 1 : exit_code;
}

}  // namespace colvane
