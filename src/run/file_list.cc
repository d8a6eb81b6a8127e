#include "run/file_list.h"

#include <cerrno>

#include "common/ascii.h"
#include "fs/dir_search.h"
#include "fs/errors.h"

namespace colvane {

namespace {

// The statuses of a search that simply found nothing: an empty mask, no
// match, a directory that is not there.
bool found_nothing(int status) {
  return status == -1 || status == 18 || status == ENOENT || status == ENOTDIR;
}

}  // namespace

Status build_file_list(RunMode mode, const CommandWord& word, FileList& list) {
  list.entries.clear();
  if (mode == RunMode::copy) {
    list.entries.push_back(FileEntry{word.shown, word.typed});
    return {};
  }
  SearchState search;
  int status = find_first(search, word.typed, 0);
  // A directory that cannot be read must not pass for one without matches:
  // the run would report success over files it never looked at.
  if (status != 0 && !found_nothing(status)) {
    return fail(error_from_errno(status), Site::file_list_search);
  }
  for (; status == 0; status = find_next(search)) {
    std::string field(12, ' ');
    found_name(search, field);
    list.entries.push_back(FileEntry{ascii_upper(field), search.found});
  }
  return {};
}

}  // namespace colvane
