// Directory search by wildcard mask for normal files: find_first, find_next
// and found_name. Normal files are regular files (not links, directories,
// devices, FIFOs or sockets) whose names do not begin with ".".
//
// The mask's last component is matched case-insensitively, with * for any
// run of characters (also none) and ? for any one character; "*.*" matches
// every name. Its directory part is resolved like every other name. Matches
// come in descending byte order of their upper-cased names, so that a caller
// taking them last to first goes in ascending order on every machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace colvane {

struct SearchState {
  std::vector<std::string> matches;  // in the order they are returned
  std::size_t next = 0;              // index of the match find_next returns
  std::string found;                 // the entry found last
};

// True when `name` matches the wildcard `pattern` (case-insensitive).
bool mask_matches(std::string_view pattern, std::string_view name);

// The normal files of the directory that `mask` names (the current one when
// it names none) whose names match its last component, in search order, and
// that directory as resolved ("" for the current one). 0, or a non-zero
// status as find_first gives it; an empty list is 18.
int list_matches(const std::string& mask, std::string& directory, std::vector<std::string>& names);

// Starts a new search; 0 when an entry matches, -1 for an empty mask, else a
// non-zero status (the errno of a missing directory, or 18 for no match).
// Only attribute 0 (normal files) is asked for.
int find_first(SearchState& search, const std::string& mask, int attribute);

// 0 and the next match, or 18 when there is none.
int find_next(SearchState& search);

// Copies the name found last over the start of `field`, which must hold at
// least 12 characters, and returns the number copied; -1 and `field`
// unchanged when it is shorter. Longer names are copied whole, extending
// `field`.
int found_name(const SearchState& search, std::string& field);

}  // namespace colvane
