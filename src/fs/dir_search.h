// Directory search by wildcard mask: the normal files a mask selects, as one
// sorted list. Normal files are regular files (not links, directories,
// devices, FIFOs or sockets) whose names do not begin with ".".
//
// The mask's last component is matched case-insensitively, with * for any
// run of characters (also none) and ? for any one character; "*.*" matches
// every name. Its directory part is resolved like every other name.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/failure.h"
#include "fs/paths.h"

namespace colvane {

// True when `name` matches the wildcard `pattern` (case-insensitive).
bool mask_matches(std::string_view pattern, std::string_view name);

// One name found: where it lies in its list's name store, and the file it
// denoted when it was found: its inode here, its device in the list's
// FoundDevices. Sixteen bytes, for lists of a hundred thousand.
struct FoundName {
  std::uint32_t at = 0;
  std::uint32_t size : 31 = 0;
  std::uint32_t other_device : 1 = 0;  // not the list's common device
  ino_t inode = 0;
};

// The devices of a list's files: the one that nearly all of them share (that
// of their directory), and the others by where their names lie.
struct FoundDevices {
  bool any = false;
  dev_t common = 0;
  std::vector<std::pair<std::uint32_t, dev_t>> others;  // by `at`, ascending
};

// A directory of many files is listed in one buffer of names back to back,
// not one string apiece.
struct Matches {
  std::string directory;         // as resolved; "" for the current one
  std::string names;             // the bare names, back to back
  std::deque<FoundName> found;   // in ascending search order; grown without copies
  FoundDevices devices;
};

inline std::string_view found_name(const std::string& names, const FoundName& found) {
  return std::string_view(names).substr(found.at, found.size);
}

// Appends `name`, which denoted the file `id`, to a list's store, entries
// and devices; "Out of memory" past 2 GiB of names in all.
Error add_found_name(std::string& names, std::deque<FoundName>& found, FoundDevices& devices,
                     std::string_view name, FileId id);

// The file that `found` denoted, as add_found_name recorded it.
FileId found_id(const FoundDevices& devices, const FoundName& found);

// The normal files of the directory that `mask` names (the current one when
// it names none) whose names match its last component, in ascending byte
// order of their upper-cased names and then of the names themselves, so
// that the order is the same on every machine. An empty mask or a directory
// that is not there selects nothing; a directory that cannot be read to its
// end is its failure, never part of a list; names past 2 GiB in all are
// "Out of memory".
Error find_matches(const std::string& mask, Matches& found);

// The directory that find_matches would search for `mask`, resolved as it
// resolves it ("" for the current one); false when there is none, as for
// an empty mask or a directory that is not there.
bool mask_directory(const std::string& mask, std::string& directory);

}  // namespace colvane
