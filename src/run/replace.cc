#include "run/replace.h"

#include "common/number_format.h"
#include "fs/file_ops.h"
#include "fs/paths.h"

namespace colvane {

namespace {

const FileId* error_file_id(const RunState& run) {
  return run.error_file_created ? &run.error_file.id : nullptr;
}

}  // namespace

Status lock_for_replacement(RunState& run) {
  if (!run.replacement || run.directory_locked) return {};
  if (Error error = lock_current_directory(); error != Error::none) {
    return fail(error, Site::replace_lock);
  }
  run.directory_locked = true;
  return {};
}

Status replace_input_file(RunState& run, const std::string& input_path) {
  std::string temp;
  if (Error error = resolve_existing(kTempFileName, temp); error != Error::none) {
    return fail(error, Site::replace_rename);
  }
  if (Error error = check_replaceable(input_path, error_file_id(run)); error != Error::none) {
    return fail(error, Site::replace_delete_check);
  }
  Error error = Error::none;
  if (same_contents(temp, input_path, error)) {
    error = remove_file(temp);
  } else if (error == Error::none) {
    error = replace_file(temp, input_path);
  }
  if (error != Error::none) return fail(error, Site::replace_rename);
  return {};
}

Status report_run_summary(RunState& run, std::size_t file_count) {
  if (!run.replacement) return {};
  if (Status status = lock_for_replacement(run); !status.ok()) return status;
  if (!file_exists(kTempFileName)) return {};
  screen_line(run.console.screen,
              format_number(static_cast<std::int64_t>(file_count)) + " file(s) Processed");
  flush_console(run.console);
  if (Error error = delete_files(kTempFileName, error_file_id(run)); error != Error::none) {
    return fail(error, Site::summary_delete);
  }
  return {};
}

}  // namespace colvane
