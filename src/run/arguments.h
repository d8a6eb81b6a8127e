// The command words: one per argument, as the shell split them. Each word
// keeps the spelling the user typed, used to find files on a case-sensitive
// file system, beside its upper-case form, which is the one shown.
#pragma once

#include <string>
#include <vector>

namespace colvane {

struct CommandWord {
  std::string shown;  // upper case (letters a-z only)
  std::string typed;
};

// The words of `args`, one per argument: without blanks or tabs at either
// end, an argument of nothing else left out, a blank or tab inside one part
// of its word. A carriage return ends the command line, as it ends the
// command tail of the system the program comes from: the rest of that
// argument and every later one are left out.
std::vector<CommandWord> split_arguments(const std::vector<std::string>& args);

}  // namespace colvane
