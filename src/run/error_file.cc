#include "run/error_file.h"

namespace colvane {

std::string error_file_name(std::string_view input_name) {
  std::size_t slash = input_name.rfind('/');
  std::string_view name =
      slash == std::string_view::npos ? input_name : input_name.substr(slash + 1);
  std::string_view stem = name.substr(0, name.find('.'));
  bool lower = false;
  bool upper = false;
  for (char c : stem) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  std::string result(stem);
  result += lower && !upper ? ".err" : ".ERR";
  return result;
}

namespace {

// Where the error file named after `input_name` goes. It must never be one
// of the run's own files: the control file, the input or the output, known
// by `output_path` and, once it exists, by `output_id`.
Status find_error_file(const RunState& run, const std::string& input_name,
                       const std::string& output_path, const FileId* output_id, std::string& path) {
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

}  // namespace

Status check_error_file(const RunState& run, const std::string& input_name,
                        const std::string& output_path, const FileId* output_id) {
  if (!run.settings.error_file || run.error_file_created) return {};
  std::string path;
  return find_error_file(run, input_name, output_path, output_id, path);
}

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

Status deliver_diagnostics(RunState& run) {
  for (const Diagnostic& diagnostic : run.diagnostics.pending) {
    ++run.diagnostic_count;
    if (run.gnu_messages) {
      console_line(run.console, run.message_name + ":" + std::to_string(diagnostic.line_number) +
                                    ": " + diagnostic.text);
    } else {
      console_diagnostic(run.console, diagnostic.text, diagnostic.line_end_first);
    }
    if (!run.error_file_created) continue;
    Error error = write_line(run.error_file, 0, diagnostic.text);
    if (error == Error::none) error = flush_output(run.error_file);
    if (error != Error::none) {
      run.diagnostics.pending.clear();
      return fail(error, Site::error_file_write);
    }
  }
  run.diagnostics.pending.clear();
  if (Error error = bound_held_rows(run.console); error != Error::none) {
    return fail(error, Site::console_hold);
  }
  return {};
}

Status close_error_file(RunState& run) {
  if (!run.error_file_created) return {};
  run.error_file_created = false;
  if (Error error = close_output(run.error_file); error != Error::none) {
    return fail(error, Site::error_file_write);
  }
  return {};
}

}  // namespace colvane
