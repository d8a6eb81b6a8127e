#include "run/file_list.h"

#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "common/ascii.h"
#include "fs/dir_search.h"
#include "run/run_state.h"

namespace colvane {

namespace {

// The console shows a found name in a field of at least 12 columns.
constexpr std::size_t kShownWidth = 12;

// A name is shown with its control bytes made harmless: the directory's
// writers choose names, and none of them may drive the terminal.
std::string shown_name(const std::string& name) {
  std::string shown = printable_name(ascii_upper(name));
  if (shown.size() < kShownWidth) shown.resize(kShownWidth, ' ');
  return shown;
}

// The directory part of a word, up to and with its last "/".
std::string directory_part(const std::string& word) {
  std::size_t slash = word.rfind('/');
  return slash == std::string::npos ? std::string() : word.substr(0, slash + 1);
}

bool is_temp_name(const std::string& name) { return ascii_upper(name) == kTempFileName; }

}  // namespace

FileEntry listed_file(const FileList& list, std::size_t i) {
  const FoundName& entry = list.entries[i];
  std::string name(found_name(list.names, entry));
  std::string shown;
  if (list.shown_sizes.empty()) {
    shown = list.shown_directory + shown_name(name);
  } else if (list.shown_sizes[i] == kShownAsName) {
    shown = printable_name(ascii_upper(name));
  } else {
    shown = list.names.substr(std::size_t{entry.at} + entry.size, list.shown_sizes[i]);
  }
  return FileEntry{std::move(shown), std::move(name), found_id(list.devices, entry)};
}

void add_listed_file(FileList& list, const FileEntry& entry) {
  // Past 2 GiB of names the list is out of memory, as any that cannot grow:
  // never a list that leaves files out.
  if (add_found_name(list.names, list.entries, list.devices, entry.name, entry.found) !=
      Error::none) {
    throw std::bad_alloc();
  }
  // Most entries show their own name: one store of it does for both.
  if (entry.shown == printable_name(ascii_upper(entry.name))) {
    list.shown_sizes.push_back(kShownAsName);
  } else {
    list.names += entry.shown;
    list.shown_sizes.push_back(static_cast<std::uint32_t>(entry.shown.size()));
  }
}

void remove_listed_files(FileList& list, const std::function<bool(const FileEntry&)>& leave_out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < list.entries.size(); ++i) {
    if (leave_out(listed_file(list, i))) continue;
    list.entries[kept] = list.entries[i];
    if (!list.shown_sizes.empty()) list.shown_sizes[kept] = list.shown_sizes[i];
    ++kept;
  }
  list.entries.resize(kept);
  if (!list.shown_sizes.empty()) list.shown_sizes.resize(kept);
}

Status build_file_list(RunMode mode, const CommandWord& word, FileList& list) {
  list = FileList{};
  if (mode == RunMode::copy) {
    add_listed_file(list, FileEntry{printable_name(word.shown), word.typed, FileId{}});
    return {};
  }
  list.wildcard = word.typed.find_first_of("*?") != std::string::npos;
  Matches found;
  // A directory that cannot be read must not pass for one without matches:
  // the run would report success over files it never looked at.
  if (Error error = find_matches(word.typed, found); error != Error::none) {
    return fail(error, Site::file_list_search);
  }
  list.directory = std::move(found.directory);
  list.shown_directory = printable_name(directory_part(word.shown));
  // The search's store becomes the list's: a list of many files is held
  // once, not twice. The run's own temporary file is no input, whoever left
  // it there.
  list.names = std::move(found.names);
  list.entries = std::move(found.found);
  list.devices = std::move(found.devices);
  std::erase_if(list.entries, [&](const FoundName& entry) {
    return is_temp_name(std::string(found_name(list.names, entry)));
  });
  return {};
}

}  // namespace colvane
