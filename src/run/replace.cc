#include "run/replace.h"

#include <algorithm>
#include <vector>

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

bool lock_at_once(const std::string& directory) {
  bool taken = false;
  return lock_directory(directory, 0, taken) == Error::none && taken;
}

namespace {

// The output buffer for an input of `size` bytes: room for its text with
// some indentation more in one write, and never the whole block for a small
// file, whose every byte of buffer is memory touched.
std::size_t buffer_for(std::uint64_t size) {
  constexpr std::uint64_t kLeast = 16 * 1024;
  std::uint64_t wanted = size + size / 4 + 4096;
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(wanted, kLeast, kWriteBlock));
}

// The directory the run's own "A!TEMP!!.TMP" lies in.
std::string temp_directory(const RunState& run) { return run.in_place ? run.work_directory : ""; }

}  // namespace

Status open_temp_output(RunState& run, const std::string& name) {
  Error error = Error::none;
  if (run.in_place) {
    if (Status status = lock_for_replacement(run.work_directory); !status.ok()) return status;
    if (!run.work_dir.is_open()) {
      error = create_named_temp(run.work_directory, kTempFileName, run.temp, run.output);
    } else {
      // The directory the inputs were opened through, which the run holds.
      if (!run.swept) sweep_hidden_temps(run.work_dir.get());
      run.swept = true;
      error = create_named_temp_at(run.work_dir.get(), kTempFileName, run.temp, run.output,
                                   buffer_for(run.input.size));
    }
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
  const FileId* error_file = error_file_id(run);
  Error checks = run.in_place && run.work_dir.is_open()
                     ? check_replaceable_at(run.work_dir.get(), run.target, checked, error_file)
                     : check_replaceable(checked, error_file, real);
  if (checks != Error::none) return fail(checks, Site::replace_delete_check);
  bool same = false;
  Error error = temp_equals(run.output, run.input.fd.get(), run.input.opened, same);
  if (error == Error::none && same) error = discard_temp(run.temp, run.output);
  if (error == Error::none && !same && run.batching) {
    // Out of the fixed name's way, to wait for the batch's sync and rename.
    error = release_output_buffer(run.output);
    if (error == Error::none) error = hide_temp(run.temp, run.output, run.swept);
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
    if (run.batch.size() >= run.batch_files || run.batch_bytes >= kBatchBytes) {
      return commit_batch(run);
    }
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

std::size_t batch_files_within(std::size_t descriptors) {
  // The console, the control and error files, the lock, the directory, a
  // spill file, the input and output at work, and a margin.
  constexpr std::size_t kOwn = 32;
  if (descriptors <= kOwn + 2) return 1;
  return std::min(kBatchFiles, (descriptors - kOwn) / 2);
}

Status commit_batch(RunState& run) {
  std::vector<StagedReplacement> batch = std::move(run.batch);
  run.batch.clear();
  run.batch_bytes = 0;
  Error error = Error::none;
  // All written out side by side; each given its owner and mode in order;
  // all made durable, several syncs waiting at once; then renamed in order:
  // a file is renamed only after its own sync has returned. A rename comes
  // before no sync, which would then have to wait for the directory too.
  for (const StagedReplacement& staged : batch) start_writeback(staged.output);
  std::size_t ready = 0;
  for (; ready < batch.size(); ++ready) {
    StagedReplacement& staged = batch[ready];
    error = adopt_target_unsynced(staged.output, staged.source.get(), staged.expected);
    if (error != Error::none) break;
  }
  std::vector<OutputFile*> outputs;
  for (std::size_t i = 0; i < ready; ++i) outputs.push_back(&batch[i].output);
  std::size_t synced = 0;
  if (Error failed = sync_outputs(outputs, synced); failed != Error::none) error = failed;
  std::size_t renamed = 0;
  for (; renamed < synced; ++renamed) {
    StagedReplacement& staged = batch[renamed];
    Error failed = rename_temp(staged.temp, staged.output, staged.target, staged.expected);
    if (failed != Error::none) {
      error = failed;
      break;
    }
  }
  // The renames made are made durable, whatever came after them.
  if (renamed > 0) {
    Error directory = sync_temp_directory(batch.front().temp);
    if (error == Error::none) error = directory;
  }
  for (std::size_t i = 0; i < batch.size(); ++i) {
    StagedReplacement& staged = batch[i];
    if (i == renamed && error != Error::none) {
      // The file that failed: its text stays where the line-by-line
      // replacement leaves it, and the failure names it.
      run.input_name = staged.target;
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
