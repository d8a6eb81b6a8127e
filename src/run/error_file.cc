#include "run/error_file.h"

#include "common/ascii.h"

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

bool bears_own_error_name(const std::string& name) {
  std::size_t slash = name.rfind('/');
  std::string bare = slash == std::string::npos ? name : name.substr(slash + 1);
  return ascii_upper(bare) == ascii_upper(error_file_name(bare));
}

// The entry the error file is named after.
FileEntry naming_entry(const FileList& list) {
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    FileEntry entry = listed_file(list, i);
    if (!bears_own_error_name(entry.name)) return entry;
  }
  return listed_file(list, 0);
}

Status refused() { return fail(Error::file_already_open, Site::error_file_same); }

// True when `entry` is the file `id`: in place as the search found it, else
// as its name leads now.
bool entry_is(const RunState& run, const FileEntry& entry, const FileId& id) {
  if (run.in_place) return entry.found == id;
  FileId found;
  bool exists = false;
  return identify_file(entry.name, found, exists) == Error::none && exists && found == id;
}

}  // namespace

Status settle_error_file(RunState& run, FileList& list, const std::string& output_path,
                         const FileId* output_id) {
  if (!run.settings.error_file || list.entries.empty()) return {};
  std::string path;
  if (Error error = resolve_for_create(error_file_name(naming_entry(list).name), path);
      error != Error::none) {
    return fail(error, Site::error_file_create);
  }
  // Set before the checks, so that a refusal names the file it refuses.
  run.error_path = path;
  OwnFileLook look;
  if (Error error = look_at_own_file(path, look); error != Error::none) {
    return fail(error, Site::error_file_create);
  }
  if (look.foreign || path == output_path) return refused();
  if (look.exists) {
    if (look.id == run.control_id || (output_id != nullptr && look.id == *output_id)) {
      return refused();
    }
    // In place the mask's own match of that name is left out, as the
    // temporary file is; an input named on its own cannot be.
    if (run.in_place) {
      remove_listed_files(list, [&](const FileEntry& entry) { return entry_is(run, entry, look.id); });
    } else {
      for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (entry_is(run, listed_file(list, i), look.id)) return refused();
      }
    }
  }
  return {};
}

constexpr std::size_t kErrorFileBuffer = 4096;

Status open_error_file(RunState& run) {
  if (!run.settings.error_file || run.error_file_created || run.error_path.empty()) return {};
  Error error = create_own_output(run.error_path, run.error_file);
  if (error == Error::file_already_open) return refused();
  if (error != Error::none) return fail(error, Site::error_file_create);
  const FileId& id = run.error_file.id;
  if (id == run.input.id || id == run.control_id || id == run.output.id) {
    run.error_file.fd.reset();
    return refused();
  }
  if (Error truncated = empty_output(run.error_file); truncated != Error::none) {
    return fail(truncated, Site::error_file_create);
  }
  // Each diagnostic is written out at once: no block of them is ever held.
  use_small_buffer(run.error_file, kErrorFileBuffer);
  run.error_file_created = true;
  return {};
}

Status deliver_diagnostics(RunState& run) {
  for (const Diagnostic& diagnostic : run.diagnostics.pending) {
    ++run.diagnostic_count;
    if (run.gnu_messages) {
      // A row of its own, as -q shows a diagnostic, in the same batches.
      console_diagnostic(run.console,
                         run.message_name + ":" + std::to_string(diagnostic.line_number) + ": " +
                             diagnostic.text,
                         false);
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
