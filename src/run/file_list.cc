#include "run/file_list.h"

#include "common/ascii.h"
#include "fs/dir_search.h"

namespace colvane {

FileList build_file_list(RunMode mode, const CommandWord& word) {
  FileList list;
  if (mode == RunMode::copy) {
    list.entries.push_back(FileEntry{word.shown, word.typed});
    return list;
  }
  SearchState search;
  for (int status = find_first(search, word.typed, 0); status == 0; status = find_next(search)) {
    std::string field(12, ' ');
    found_name(search, field);
    list.entries.push_back(FileEntry{ascii_upper(field), search.found});
  }
  return list;
}

}  // namespace colvane
