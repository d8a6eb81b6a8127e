#include "run/run_driver.h"

#include <new>
#include <string>
#include <vector>

#include "common/failure.h"
#include "control/control_loader.h"
#include "engine/error_file.h"
#include "engine/indent_engine.h"
#include "fs/cores.h"
#include "fs/paths.h"
#include "fs/signals.h"
#include "run/arguments.h"
#include "run/file_list.h"
#include "run/pipeline.h"
#include "run/replace.h"
#include "run/run_state.h"

namespace colvane {

namespace {

// Lines between two looks at the clock for the progress counter.
constexpr int kProgressEvery = 256;

void print_usage(Screen& screen) {
  screen_line(screen, "Colvane " COLVANE_VERSION
                      " - reindents program source as a control file describes it");
  screen_line(screen, "");
  screen_line(screen, "Syntax:");
  screen_line(screen, "To Original File - Colvane <control file> <input mask>");
  screen_line(screen, "To Output File   - Colvane <control file> <input file> <output file>");
}

// Where the error file named after `input_name` goes. It must never be one
// of the run's own files: the control file, the input or the output, known
// by `output_path` and, once it exists, by `output_id`. Looked for once
// before the output is created, so that such a run stops with nothing
// written, and again when the error file is made, when a new output may
// have become the file its name resolves to.
Status find_error_file(const RunState& run, const std::string& input_name,
                       const std::string& output_path, const FileId* output_id,
                       std::string& path) {
  if (Error error = resolve_for_create(error_file_name(input_name), path); error != Error::none) {
    return fail(error, Site::error_file_create);
  }
  FileId id;
  bool exists = false;
  if (Error error = identify_file(path, id, exists); error != Error::none) {
    return fail(error, Site::error_file_create);
  }
  bool own = exists && (id == run.input.id || id == run.control_id ||
                        (output_id != nullptr && id == *output_id));
  if (own || path == output_path) return fail(Error::file_already_open, Site::error_file_same);
  return {};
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
  if (exists && existing == run.input.id) {
    return fail(Error::file_already_open, Site::output_same_as_input);
  }
  if (run.settings.error_file && !run.error_file_created) {
    std::string error_path;
    Status status =
        find_error_file(run, input_name, path, exists ? &existing : nullptr, error_path);
    if (!status.ok()) return status;
  }
  if (Error error = create_output(path, run.output); error != Error::none) {
    return fail(error, Site::output_create);
  }
  run.output_path = path;
  return {};
}

// One error file for the whole run, named after its first input file and
// created before that file's first line is read.
Status open_error_file(RunState& run, const std::string& input_name) {
  if (!run.settings.error_file || run.error_file_created) return {};
  std::string path;
  // The output exists by now, so its id alone tells it apart.
  Status status = find_error_file(run, input_name, std::string(), &run.output.id, path);
  if (!status.ok()) return status;
  if (Error error = create_output(path, run.error_file); error != Error::none) {
    return fail(error, Site::error_file_create);
  }
  run.error_file_created = true;
  return {};
}

Status reindent_lines(RunState& run, IndentState& state) {
  if (PipelineShape shape = pipeline_shape(run.workers); pipeline_applies(run, shape)) {
    return reindent_in_pipeline(run, state, shape);
  }
  int countdown = kProgressEvery;
  std::string_view line;
  bool got = false;
  while (true) {
    if (Error error = read_line(run.input, line, got); error != Error::none) {
      return fail(error, Site::input_read);
    }
    if (!got) return {};
    IndentedLine out = indent_line(state, run.settings, run.stack, run.diagnostics, line);
    if (!run.diagnostics.pending.empty()) {
      if (Status status = deliver_diagnostics(run); !status.ok()) return status;
      screen_line_done(run.console.screen, state.line_number);
    }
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

Status finish_output(RunState& run) {
  // No sync here in place: the replacement syncs the temporary file before
  // it renames it (after taking the input's attributes, so one sync covers
  // both), and a temporary file equal to its input is removed unsynced.
  Error error = close_output(run.output);
  return error == Error::none ? Status{} : fail(error, Site::output_close);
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
  screen_begin_file(run.console.screen, entry.shown);
  flush_console(run.console);
  if (Status status = open_output(run, entry.name); !status.ok()) return status;
  if (Status status = open_error_file(run, entry.name); !status.ok()) return status;
  if (Status status = reindent_lines(run, state); !status.ok()) return status;
  close_input(run.input);
  if (Status status = finish_output(run); !status.ok()) return status;
  if (state.line_number > 0) screen_line_done(run.console.screen, state.line_number);
  if (run.replacement) {
    if (Status status = replace_input_file(run, input_path); !status.ok()) return status;
  }
  screen_end_file(run.console.screen);
  flush_console(run.console);
  return {};
}

Status end_of_run(RunState& run, std::size_t file_count) {
  if (Status status = report_run_summary(run, file_count); !status.ok()) return status;
  report_unclosed_structures(run.stack, run.settings, run.diagnostics);
  if (Status status = deliver_diagnostics(run); !status.ok()) return status;
  if (run.error_file_created) {
    run.error_file_created = false;
    if (Error error = close_output(run.error_file); error != Error::none) {
      return fail(error, Site::error_file_write);
    }
  }
  return {};
}

Status run_steps(RunState& run, const std::vector<CommandWord>& words, int& exit_code) {
  if (words.empty()) {
    print_usage(run.console.screen);
    return {};
  }
  const CommandWord& control = words[0];
  std::string control_path;
  if (find_file(control.typed, control_path) != Error::none) {
    screen_line(run.console.screen, control.shown + " Indent File not found...");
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
    if (find_file(entry.name, input_path) != Error::none) {
      screen_line(run.console.screen, entry.shown + " is not found...");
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

}  // namespace

Status deliver_diagnostics(RunState& run) {
  for (const Diagnostic& diagnostic : run.diagnostics.pending) {
    screen_diagnostic(run.console.screen, diagnostic.text, diagnostic.line_end_first);
    if (!run.error_file_created) continue;
    Error error = write_line(run.error_file, 0, diagnostic.text);
    if (error == Error::none) error = flush_output(run.error_file);
    if (error != Error::none) {
      run.diagnostics.pending.clear();
      return fail(error, Site::error_file_write);
    }
  }
  run.diagnostics.pending.clear();
  if (run.console.screen.terminal) flush_console(run.console);
  return {};
}

int run(int argc, char** argv) {
  RunState run;
  run.workers = available_cores();
  open_console(run.console);
  ignore_file_size_signal();
  int exit_code = 0;
  Status status;
  try {
    status = run_steps(run, command_words(command_tail(argc, argv)), exit_code);
  } catch (const std::bad_alloc&) {
    // A line longer than the memory the run may have, say: a failure stop
    // like any other, with every file keeping what was written to it, not
    // an abort that leaves the console without a word.
    status = fail(Error::out_of_memory, Site::out_of_memory);
  }
  close_all(run);
  if (!status.ok()) {
    screen_failure(run.console.screen, failure_text(status));
    flush_console(run.console);
    wait_for_key(run.console);
    return 1;
  }
  flush_console(run.console);
  return exit_code;
}

}  // namespace colvane
