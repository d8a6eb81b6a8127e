// The command line: the command tail formed from the program's arguments,
// and its split into words. Each word keeps the spelling the user typed,
// used to find files on a case-sensitive file system, beside its upper-case
// form, which is the one shown.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace colvane {

struct CommandWord {
  std::string shown;  // upper case (letters a-z only)
  std::string typed;
};

// The arguments joined by single blanks, without leading blanks, ending
// before the first carriage return.
std::string command_tail(int argc, char** argv);

// Up to `max_words` words of `tail`, separated by runs of blanks and tabs;
// the rest of the tail is ignored.
std::vector<std::string> split_arguments(std::string_view tail, std::size_t max_words);

// The words of the tail, at most ten, each typed and upper-cased.
std::vector<CommandWord> command_words(std::string_view tail);

}  // namespace colvane
