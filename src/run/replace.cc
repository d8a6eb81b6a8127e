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

// A wait of more than a moment is said, so that a lock held for ever never
// looks like a hang.
Status lock_for_replacement(const std::string& directory) {
  bool taken = false;
  Error error = lock_directory(directory, kLockPatience_ms, taken);
  if (error == Error::none && !taken) {
    console_note("colvane: another run holds the lock on directory " + absolute_path(directory) +
                 "; waiting for it");
    error = lock_directory(directory, -1, taken);
  }
  if (error != Error::none) return fail(error, Site::replace_lock);
  return {};
}

namespace {

// The directory the run's own "A!TEMP!!.TMP" lies in.
std::string temp_directory(const RunState& run) { return run.in_place ? run.work_directory : ""; }

}  // namespace

Status open_temp_output(RunState& run, const std::string& name) {
  Error error = Error::none;
  if (run.in_place) {
    if (Status status = lock_for_replacement(run.work_directory); !status.ok()) return status;
    error = create_named_temp(run.work_directory, kTempFileName, run.temp, run.output);
    run.target = name;
  } else {
    // A link stays a link: the file it leads to is the one replaced, by a
    // temporary file beside it, so that the rename never crosses file systems.
    std::string directory;
    split_path(absolute_path(run.input_path), directory, run.target);
    error = create_hidden_temp(directory, run.temp, run.output);
  }
  if (error != Error::none) return fail(error, Site::output_create);
  return {};
}

Status replace_input_file(RunState& run) {
  std::string checked = run.in_place ? join_path(run.work_directory, run.target) : run.input_path;
  std::string real;
  if (Error error = check_replaceable(checked, error_file_id(run), real); error != Error::none) {
    return fail(error, Site::replace_delete_check);
  }
  bool same = false;
  Error error = temp_equals(run.output, run.input.fd.get(), same);
  if (error == Error::none && same) error = discard_temp(run.temp, run.output);
  if (error == Error::none && !same && run.batching) {
    // Out of the fixed name's way, to wait for the batch's sync and rename.
    error = release_output_buffer(run.output);
    if (error == Error::none) error = hide_temp(run.temp, run.output);
    if (error != Error::none) {
      make_private(run.output);
      return fail(error, error == Error::file_already_open ? Site::replace_check
                                                           : Site::replace_rename);
    }
    run.batch_bytes += static_cast<std::uint64_t>(run.input.opened.size);
    run.batch.push_back(StagedReplacement{std::move(run.temp), std::move(run.output),
                                          run.target, run.input.opened, std::move(run.input.fd)});
    run.temp = TempFile();
    run.output = OutputFile();
    if (run.batch.size() >= kBatchFiles || run.batch_bytes >= kBatchBytes) return commit_batch(run);
    return {};
  }
  if (error == Error::none && !same) {
    error = adopt_target(run.output, run.input.fd.get());
    if (error == Error::none) error = commit_temp(run.temp, run.output, run.target, run.input.opened);
    if (error != Error::none) make_private(run.output);
  }
  if (error == Error::file_already_open) return fail(error, Site::replace_check);
  if (error != Error::none) return fail(error, Site::replace_rename);
  return {};
}

Status commit_batch(RunState& run) {
  std::vector<StagedReplacement> batch = std::move(run.batch);
  run.batch.clear();
  run.batch_bytes = 0;
  Error error = Error::none;
  // All written out side by side, then each made durable and renamed: a
  // file is renamed only after its own sync.
  for (const StagedReplacement& staged : batch) start_writeback(staged.output);
  std::size_t renamed = 0;
  for (; renamed < batch.size(); ++renamed) {
    StagedReplacement& staged = batch[renamed];
    error = adopt_target_unsynced(staged.output, staged.source.get());
    if (error == Error::none) error = sync_output(staged.output);
    if (error == Error::none) {
      error = rename_temp(staged.temp, staged.output, staged.target, staged.expected);
    }
    if (error != Error::none) break;
  }
  // The renames made are made durable, whatever came after them.
  if (renamed > 0) {
    Error synced = sync_temp_directory(batch.front().temp);
    if (error == Error::none) error = synced;
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    StagedReplacement& staged = batch[i];
    if (i == renamed && error != Error::none) {
      // The file that failed: its text stays where the line-by-line
      // replacement leaves it.
      make_private(staged.output);
      rename_temp_to(staged.temp, staged.output, kTempFileName);
    } else if (i > renamed) {
      discard_temp(staged.temp, staged.output);
    }
    staged.output.fd.close();
  }
  if (error == Error::file_already_open) return fail(error, Site::replace_check);
  if (error != Error::none) return fail(error, Site::replace_rename);
  return {};
}

Status report_run_summary(RunState& run, std::size_t file_count) {
  if (!run.replacement) return {};
  std::string directory = temp_directory(run);
  if (Status status = lock_for_replacement(directory); !status.ok()) return status;
  std::string path = join_path(directory, kTempFileName);
  if (!is_leftover(path)) return {};
  console_line(run.console,
               format_number(static_cast<std::int64_t>(file_count)) + " file(s) Processed");
  if (Error error = remove_leftover(path, error_file_id(run)); error != Error::none) {
    return fail(error, Site::summary_delete);
  }
  return {};
}

}  // namespace colvane
