#include "run/many_files.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "common/ascii.h"
#include "common/spill_store.h"
#include "fs/dir_search.h"
#include "fs/file_ops.h"
#include "fs/paths.h"
#include "fs/run_files.h"
#include "fs/spill_file.h"
#include "run/error_file.h"
#include "run/run_driver.h"
#include "run/unified_diff.h"

namespace colvane {

namespace {

// Entries of a run over many files held in memory; beyond them, where the
// run only goes through its list once, the older ones wait in a spill file.
constexpr std::size_t kTargetsInMemory = 4096;

// A chunk of entries in the spill file: where its bytes are, how many.
struct SpilledTargets {
  std::uint64_t at = 0;
  std::size_t bytes = 0;
};

// The files to process, in order. Each entry's name is where the file is,
// with its directory, and the name in messages, "would change" and the
// diff; what it shows is the console's. An entry of standard input is named
// as a filter names it.
struct Targets {
  FileList list;                     // the latest entries
  std::vector<bool> standard_input;  // one per entry of `list`
  bool may_spill = false;            // set while the whole list is not needed at once
  std::unique_ptr<SpillStore> (*make_store)() = open_spill_file;
  std::unique_ptr<SpillStore> store;
  std::vector<SpilledTargets> spilled;  // the older entries, oldest first
  std::uint64_t stored = 0;             // bytes in the store
  std::size_t count = 0;                // entries, spilled or not
};

void put_u32(std::string& bytes, std::size_t value) {
  auto v = static_cast<std::uint32_t>(value);
  bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
}

std::uint32_t get_u32(std::string_view bytes, std::size_t& at) {
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, sizeof v);
  at += sizeof v;
  return v;
}

// Moves the entries in memory to the store, making it the first time; where
// none can be made or written, they stay, and so do all that follow.
void spill_targets(Targets& targets) {
  if (!targets.store) targets.store = targets.make_store();
  if (!targets.store) {
    targets.may_spill = false;
    return;
  }
  std::string bytes;
  for (std::size_t i = 0; i < targets.list.entries.size(); ++i) {
    FileEntry entry = listed_file(targets.list, i);
    put_u32(bytes, entry.name.size());
    put_u32(bytes, entry.shown.size());
    bytes += targets.standard_input[i] ? '\1' : '\0';
    bytes += entry.name;
    bytes += entry.shown;
  }
  if (!targets.store->write_at(targets.stored, bytes.data(), bytes.size())) {
    targets.may_spill = false;  // a full disk: memory it is
    return;
  }
  targets.spilled.push_back(SpilledTargets{targets.stored, bytes.size()});
  targets.stored += bytes.size();
  targets.list = FileList{};
  targets.standard_input.clear();
}

void add_target(Targets& targets, FileEntry entry, bool standard_input) {
  if (targets.may_spill && targets.list.entries.size() == kTargetsInMemory) spill_targets(targets);
  add_listed_file(targets.list, entry);
  targets.standard_input.push_back(standard_input);
  ++targets.count;
}

// Calls `each` with every entry in order, and whether it reads standard
// input; stops at the first failure, its own or `each`'s.
Status for_each_target(Targets& targets,
                       const std::function<Status(const FileEntry&, bool)>& each) {
  std::string bytes;
  for (const SpilledTargets& chunk : targets.spilled) {
    bytes.resize(chunk.bytes);
    if (!targets.store->read_at(chunk.at, bytes.data(), bytes.size())) {
      return fail(Error::device_io_error, Site::file_list_search);
    }
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t name_size = get_u32(bytes, at);
      std::size_t shown_size = get_u32(bytes, at);
      bool standard_input = bytes[at++] != 0;
      FileEntry entry{bytes.substr(at + name_size, shown_size), bytes.substr(at, name_size), FileId{}};
      at += name_size + shown_size;
      if (Status status = each(entry, standard_input); !status.ok()) return status;
    }
  }
  for (std::size_t i = 0; i < targets.list.entries.size(); ++i) {
    if (Status status = each(listed_file(targets.list, i), targets.standard_input[i]); !status.ok()) {
      return status;
    }
  }
  return {};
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
      std::size_t before = targets.count;
      if (Status status = add_mask(word.typed, options.recursive, targets); !status.ok()) {
        return status;
      }
      if (targets.count == before) {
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
  bool check = options.check || options.diff;
  if (check) run.settings.error_file = false;
  Targets targets;
  // The error file's checks look at every entry before the first is done.
  targets.may_spill = !run.settings.error_file;
  if (Status status = collect(run, options, names, targets, exit_code); !status.ok()) return status;
  if (exit_code != 0) return {};
  run.scratch_output = check;
  run.replacement = !check;
  std::size_t to_change = 0;
  // Outside the in-place mode of masks the list keeps all its entries.
  if (Status status = settle_error_file(run, targets.list, "", nullptr); !status.ok()) return status;
  Status status = for_each_target(targets, [&](const FileEntry& entry, bool standard_input) {
    run.message_name = entry.name;
    bool changed = false;
    Status done = check ? check_one(run, options, entry, standard_input, changed)
                        : process_file(run, entry, standard_input ? "" : entry.name);
    if (!done.ok()) return done;
    if (changed) ++to_change;
    if (Status ended = end_of_file_structures(run); !ended.ok()) return ended;
    if (changed) console_line(run.console, entry.name + " would change");
    return Status{};
  });
  if (!status.ok()) return status;
  if (check && (to_change > 0 || run.diagnostic_count > 0)) exit_code = 3;
  return close_error_file(run);
}

}  // namespace colvane
