// The command line's options: the words before the control file that begin
// with "-", read against one table, and the command words after them.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "run/arguments.h"

namespace colvane {

struct Options {
  bool help = false;
  bool version = false;
  bool in_place = false;  // -i: any number of files and masks, each in place
  bool recursive = false;
  bool check = false;
  bool diff = false;
  bool quiet = false;
  std::string messages;    // "" (console rows) or "gnu"
  std::string stdin_name;  // what standard input is called in messages
  std::string jobs;        // -j: workers of the line pipeline, "" for the processors allowed
};

// The number of workers -j asks for, 0 when it was not given. check_combination
// has made sure that a given value is a number from 1 to kMaxJobs.
inline constexpr unsigned long kMaxJobs = 256;
unsigned long jobs_asked(const Options& options);

// One option. `target` says what it sets: a flag is set to true; a text
// option takes a value ("--name=VALUE", "--name VALUE", "-nVALUE", "-n VALUE").
struct OptionEntry {
  std::string_view short_name;  // "-i", or empty
  std::string_view long_name;   // "--check", or empty
  std::string_view value_name;  // "NAME" for an option with a value, else empty
  std::string_view help;
  std::variant<bool Options::*, std::string Options::*> target;
};

// Every option, in the order the help text lists them.
const std::vector<OptionEntry>& option_table();

struct CommandLine {
  Options options;
  std::vector<CommandWord> words;
  std::string error;         // a usage error: the line to print, exit status 2
  bool usage_after = false;  // the usage text follows the error line
};

// Reads the arguments after the program's name. Options come first; the
// first argument that does not begin with "-", the argument "-" itself, or
// the one after "--" begins the command words (split_arguments).
CommandLine parse_command_line(const std::vector<std::string>& args);

// The usage text of an empty command line, one string per line.
std::vector<std::string> usage_lines();

// What -h shows: the usage text, how to quote a mask, one line per option.
std::vector<std::string> help_lines();

}  // namespace colvane
