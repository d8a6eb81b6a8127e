#include "run/many_files.h"

#include <string>

#include "common/ascii.h"
#include "fs/dir_search.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "fs/run_files.h"
#include "run/error_file.h"
#include "run/run_driver.h"
#include "run/unified_diff.h"

namespace colvane {

namespace {

// The files to process, in order. Each entry's name is where the file is,
// with its directory, and the name in messages, "would change" and the
// diff; what it shows is the console's. An entry of standard input is named
// as a filter names it.
struct Targets {
  FileList list;
  std::vector<bool> standard_input;  // one per entry
};

void add_target(Targets& targets, FileEntry entry, bool standard_input) {
  add_listed_file(targets.list, entry);
  targets.standard_input.push_back(standard_input);
}

bool has_wildcard(const std::string& word) {
  std::string directory, last;
  split_path(word, directory, last);
  return last.find_first_of("*?") != std::string::npos;
}

// The directory part of `typed` as the user typed it, with its "/".
std::string typed_directory(const std::string& typed) {
  std::size_t slash = typed.rfind('/');
  return slash == std::string::npos ? "" : typed.substr(0, slash + 1);
}

Status add_mask(const std::string& mask, bool recursive, Targets& targets);

// The mask's last component in each subdirectory of the mask's directory.
Status add_below(const std::string& mask, Targets& targets) {
  std::string directory, last;
  split_path(mask, directory, last);
  std::string where;
  if (!directory.empty() && resolve_existing(directory, where) != Error::none) return {};
  std::vector<std::string> subdirectories;
  if (Error error = list_subdirectories(where, subdirectories); error != Error::none) {
    return fail(error, Site::file_list_search);
  }
  for (const std::string& sub : subdirectories) {
    Status status = add_mask(typed_directory(mask) + sub + "/" + last, true, targets);
    if (!status.ok()) return status;
  }
  return {};
}

// The files `mask` selects, shown with its directory part as typed, and
// with `recursive` those that its last component selects in every directory
// below (hidden ones and links not walked into), each directory's files
// before its subdirectories'.
Status add_mask(const std::string& mask, bool recursive, Targets& targets) {
  Matches found;
  if (Error error = find_matches(mask, found); error != Error::none) {
    return fail(error, Site::file_list_search);
  }
  std::string shown_directory = typed_directory(mask);
  for (const FoundName& found_at : found.found) {
    const std::string name(found_name(found.names, found_at));
    // An in-place run's temporary file is no input, whoever left it there.
    if (ascii_upper(name) == kTempFileName) continue;
    std::string path = join_path(found.directory, name);
    add_target(targets, FileEntry{printable_name(ascii_upper(shown_directory + name)), path, FileId{}},
               false);
  }
  return recursive ? add_below(mask, targets) : Status{};
}

// Every file the names select, all found before the first is touched: a
// name that matches no file stops the run with nothing written.
Status collect(RunState& run, const Options& options, const std::vector<CommandWord>& names,
               Targets& targets, int& exit_code) {
  for (const CommandWord& word : names) {
    if (word.typed == "-") {
      // Standard input, which only --check and --diff take: named as a
      // filter names it.
      std::string name = options.stdin_name.empty() ? "-" : options.stdin_name;
      add_target(targets, FileEntry{printable_name(ascii_upper(name)), name, FileId{}}, true);
      continue;
    }
    if (has_wildcard(word.typed)) {
      std::size_t before = targets.list.entries.size();
      if (Status status = add_mask(word.typed, options.recursive, targets); !status.ok()) {
        return status;
      }
      if (targets.list.entries.size() == before) {
        console_note("colvane: no file matches " + printable_name(word.typed));
      }
      continue;
    }
    std::string path;
    Error error = find_file(word.typed, path);
    if (error == Error::bad_file_name) return fail(error, Site::input_open);
    if (error != Error::none) {
      console_line(run.console, printable_name(word.shown) + " is not found...");
      // A directory given where a file or mask goes: say what would do.
      FileId id;
      bool exists = false;
      if (identify_file(word.typed, id, exists) == Error::none && exists) {
        console_note("colvane: " + printable_name(word.typed) +
                     ": not a file; for the files in a directory give a mask, as in '" +
                     printable_name(word.typed) + "/*.BAS'");
      }
      exit_code = 1;
      return {};
    }
    add_target(targets, FileEntry{printable_name(word.shown), path, FileId{}}, false);
  }
  return {};
}

// The structures of one file: what it leaves open is its own diagnostic.
Status end_of_file_structures(RunState& run) {
  report_unclosed_structures(run.stack, run.settings, run.diagnostics);
  clear_structures(run.stack);
  return deliver_diagnostics(run);
}

Status check_one(RunState& run, const Options& options, const FileEntry& entry,
                 bool standard_input, bool& changed) {
  // Standard input is read once into a scratch file, which is then read as
  // a file is: for the text, the comparison and the diff.
  UniqueFd spooled;
  std::string path = standard_input ? "" : entry.name;
  if (standard_input) {
    if (Error error = spool_standard_input(spooled, path); error != Error::none) {
      return fail(error, Site::input_read);
    }
  }
  if (Status status = process_file(run, entry, path); !status.ok()) return status;
  bool same = false;
  if (Error error = compare_files(run.output_path, path, same); error != Error::none) {
    return fail(error, Site::input_read);
  }
  changed = !same;
  if (changed && options.diff) {
    if (Status status = write_unified_diff(run.console, entry.name, path, run.output_path);
        !status.ok()) {
      return status;
    }
  }
  run.output.fd.reset();  // the scratch file goes
  return {};
}

}  // namespace

Status run_many_files(RunState& run, const Options& options, const std::vector<CommandWord>& names,
                      int& exit_code) {
  Targets targets;
  if (Status status = collect(run, options, names, targets, exit_code); !status.ok()) return status;
  if (exit_code != 0) return {};
  bool check = options.check || options.diff;
  run.scratch_output = check;
  run.replacement = !check;
  if (check) run.settings.error_file = false;
  std::size_t to_change = 0;
  // Outside the in-place mode of masks the list keeps all its entries.
  if (Status status = settle_error_file(run, targets.list, "", nullptr); !status.ok()) return status;
  for (std::size_t i = 0; i < targets.list.entries.size(); ++i) {
    const FileEntry entry = listed_file(targets.list, i);
    run.message_name = entry.name;
    bool changed = false;
    Status status = check ? check_one(run, options, entry, targets.standard_input[i], changed)
                          : process_file(run, entry, targets.standard_input[i] ? "" : entry.name);
    if (!status.ok()) return status;
    if (changed) ++to_change;
    if (Status done = end_of_file_structures(run); !done.ok()) return done;
    if (changed) console_line(run.console, entry.name + " would change");
  }
  if (check && (to_change > 0 || run.diagnostic_count > 0)) exit_code = 3;
  return close_error_file(run);
}

}  // namespace colvane
