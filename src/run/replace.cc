#include "run/replace.h"

#include "common/number_format.h"
#include "fs/file_ops.h"
#include "fs/paths.h"

namespace colvane {

namespace {

constexpr int kLockPatience_ms = 1000;

const FileId* error_file_id(const RunState& run) {
  return run.error_file_created ? &run.error_file.id : nullptr;
}

}  // namespace

Status lock_for_replacement(RunState& run) {
  // Hidden temporary files of a run's own clash with no other run's.
  if (!run.replacement || run.directory_locked || run.unique_temp_files) return {};
  // Another run in the directory is waited for; a wait of more than a
  // moment is said, so that a lock held for ever never looks like a hang.
  bool taken = false;
  Error error = lock_current_directory(kLockPatience_ms, taken);
  if (error == Error::none && !taken) {
    console_note("colvane: another run holds the lock on directory " + current_directory_path() +
                 "; waiting for it");
    error = lock_current_directory(-1, taken);
  }
  if (error != Error::none) return fail(error, Site::replace_lock);
  run.directory_locked = true;
  return {};
}

Status replace_input_file(RunState& run, const std::string& input_path) {
  const std::string& temp = run.output_path;
  std::string real;
  if (Error error = check_replaceable(input_path, error_file_id(run), real);
      error != Error::none) {
    return fail(error, Site::replace_delete_check);
  }
  bool same = false;
  Error error = compare_files(temp, input_path, same);
  if (error == Error::none) error = same ? remove_file(temp) : replace_file(temp, real);
  if (error != Error::none) return fail(error, Site::replace_rename);
  return {};
}

Status report_run_summary(RunState& run, std::size_t file_count) {
  if (!run.replacement) return {};
  if (Status status = lock_for_replacement(run); !status.ok()) return status;
  std::string path;
  if (find_file(kTempFileName, path) != Error::none) return {};
  console_line(run.console,
               format_number(static_cast<std::int64_t>(file_count)) + " file(s) Processed");
  if (Error error = remove_leftover(path, error_file_id(run)); error != Error::none) {
    return fail(error, Site::summary_delete);
  }
  return {};
}

}  // namespace colvane
