#include "run/file_list.h"

#include "common/ascii.h"
#include "fs/dir_search.h"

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

}  // namespace

Status build_file_list(RunMode mode, const CommandWord& word, FileList& list) {
  list.entries.clear();
  if (mode == RunMode::copy) {
    list.entries.push_back(FileEntry{printable_name(word.shown), word.typed});
    return {};
  }
  Matches found;
  // A directory that cannot be read must not pass for one without matches:
  // the run would report success over files it never looked at.
  if (Error error = find_matches(word.typed, found); error != Error::none) {
    return fail(error, Site::file_list_search);
  }
  for (const std::string& name : found.names) {
    list.entries.push_back(FileEntry{shown_name(name), name});
  }
  return {};
}

}  // namespace colvane
