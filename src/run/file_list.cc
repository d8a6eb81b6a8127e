#include "run/file_list.h"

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

Status build_file_list(RunMode mode, const CommandWord& word, FileList& list) {
  list = FileList{};
  if (mode == RunMode::copy) {
    list.entries.push_back(FileEntry{printable_name(word.shown), word.typed, FileId{}});
    return {};
  }
  list.wildcard = word.typed.find_first_of("*?") != std::string::npos;
  Matches found;
  // A directory that cannot be read must not pass for one without matches:
  // the run would report success over files it never looked at.
  if (Error error = find_matches(word.typed, found); error != Error::none) {
    return fail(error, Site::file_list_search);
  }
  list.directory = found.directory;
  std::string shown_directory = printable_name(directory_part(word.shown));
  // Made to size, and the names moved over: a list of many files is held
  // once, not twice, nor grown by copies.
  list.entries.reserve(found.names.size());
  for (std::size_t i = 0; i < found.names.size(); ++i) {
    // The run's own temporary file is no input, whoever left it there.
    if (is_temp_name(found.names[i])) continue;
    std::string shown = shown_directory + shown_name(found.names[i]);
    list.entries.push_back(FileEntry{std::move(shown), std::move(found.names[i]), found.ids[i]});
  }
  return {};
}

}  // namespace colvane
