/*
 * Turns the program's arguments into a CommandLine or one error line, and builds the help from the
 * same table that drives the parsing. parse_command_line reads options one at a time through
 * read_option, hands what is left to split_arguments, then has check_combination judge options and
 * words together. Errors pass upward as strings, the empty string meaning none, and end in
 * CommandLine::error. Values stay text while parsing; jobs_asked turns that of -j into a number
 * when asked.
 */
#include "run/options.h"

namespace colvane {

namespace {

// The largest number of command words without -i, --check or --diff.
constexpr std::size_t kPlainWords = 3;

const OptionEntry* find_short(char letter) {
  for (const OptionEntry& entry : option_table()) {
    // The size test comes first because an entry such as --version has an empty short name, where
    // index 1 does not exist.
    if (entry.short_name.size() == 2 && entry.short_name[1] == letter) return &entry;
  }
  return nullptr;
}

const OptionEntry* find_long(std::string_view name) {
  for (const OptionEntry& entry : option_table()) {
    if (!entry.long_name.empty() && entry.long_name == name) return &entry;
  }
  return nullptr;
}

// The value name does more than feed the help: it picks set_value or set_flag. An entry with a
// value name must therefore point to a std::string member and one without to a bool, or std::get
// throws std::bad_variant_access.
bool takes_value(const OptionEntry& entry) { return !entry.value_name.empty(); }

void set_flag(Options& options, const OptionEntry& entry) {
  options.*std::get<bool Options::*>(entry.target) = true;
}

void set_value(Options& options, const OptionEntry& entry, std::string value) {
  options.*std::get<std::string Options::*>(entry.target) = std::move(value);
}

// Reads the option at args[at] (and its value, which may be the next
// argument); moves `at` past what it used. Returns an error line, or "".
std::string read_option(const std::vector<std::string>& args, std::size_t& at, Options& options) {
  const std::string& arg = args[at++];
  if (arg.rfind("--", 0) == 0) {
    std::size_t equals = arg.find('=');
    std::string name = arg.substr(0, equals);
    const OptionEntry* entry = find_long(name);
    if (entry == nullptr) return "unknown option " + name;
    if (!takes_value(*entry)) {
      if (equals != std::string::npos) return name + " takes no value";
      set_flag(options, *entry);
      return "";
    }
    if (equals != std::string::npos) {
      set_value(options, *entry, arg.substr(equals + 1));
    } else if (at < args.size()) {
      // Taken as it stands, even when it begins with "-": "--stdin-name -q" sets the name to "-q"
      // and leaves quiet unset.
      set_value(options, *entry, args[at++]);
    } else {
      return name + " needs a value (" + name + "=" + std::string(entry->value_name) + ")";
    }
    return "";
  }
  // Short options, several in one word ("-qi"); one with a value takes the
  // rest of the word or the next argument.
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const OptionEntry* entry = find_short(arg[i]);
    if (entry == nullptr) return "unknown option -" + std::string(1, arg[i]);
    if (!takes_value(*entry)) {
      set_flag(options, *entry);
      continue;
    }
    if (i + 1 < arg.size()) {
      // In "-qj12" the j is at index 2, so the value is substr(3), "12".
      set_value(options, *entry, arg.substr(i + 1));
    } else if (at < args.size()) {
      set_value(options, *entry, args[at++]);
    } else {
      return std::string(entry->short_name) + " needs a value";
    }
    return "";
  }
  return "";
}

std::string quoted_words(const std::vector<CommandWord>& words) {
  std::string text;
  for (const CommandWord& word : words) {
    if (!text.empty()) text += ' ';
    text += "'" + word.typed + "'";
  }
  return text;
}

// The combinations that make no run: an error line, or "".
std::string check_combination(const CommandLine& line) {
  const Options& options = line.options;
  bool many = options.in_place || options.check || options.diff;
  if (!options.messages.empty() && options.messages != "gnu") {
    return "unknown message format " + options.messages + " (--messages=gnu)";
  }
  if (options.in_place && (options.check || options.diff)) {
    return "-i writes files and --check/--diff write none: give one of them";
  }
  if (options.recursive && !many) return "-r needs -i, --check or --diff";
  // An empty word list passes here, so that parse_command_line can tell -h or --version from a
  // missing control file; the checks below may then index words[0].
  if (line.words.empty()) return "";
  if (line.words[0].typed == "-") return "the control file cannot be standard input";
  // Without a mode for many files, the input is the second word; a "-" in third place is the
  // output and does not count.
  bool stdin_input = line.words.size() > 1 && line.words[1].typed == "-";
  if (many) {
    std::size_t dashes = 0;
    // Each comparison adds 0 or 1, starting after the control file. "./-" differs from "-" and so
    // counts as a file.
    for (std::size_t i = 1; i < line.words.size(); ++i) dashes += line.words[i].typed == "-";
    if (dashes > 0 && options.in_place) {
      return "-i cannot replace standard input (use ./- for a file named -)";
    }
    if (dashes > 1) return "- can stand once, for standard input (use ./- for a file named -)";
    stdin_input = dashes == 1;
  } else if (line.words.size() > kPlainWords) {
    return std::to_string(line.words.size()) + " words given (" + quoted_words(line.words) +
           "), at most 3: quote a mask so that the shell passes it on as it stands, as in "
           "colvane CTL '*.BAS', or use -i for many files";
  }
  if (!options.stdin_name.empty() && !stdin_input) return "--stdin-name needs - as the input";
  // jobs_asked gives 0 for a missing value as well as a bad one, so the empty text is ruled out
  // first.
  if (!options.jobs.empty() && jobs_asked(options) == 0) {
    return "-j takes a number of workers from 1 to " + std::to_string(kMaxJobs) + ", not " +
           options.jobs;
  }
  return "";
}

}  // namespace

unsigned long jobs_asked(const Options& options) {
  const std::string& text = options.jobs;
  // Three digits reach 999 at most, so the value cannot overflow. The limit counts leading zeros:
  // "007" gives 7, "0256" gives 0.
  if (text.empty() || text.size() > 3) return 0;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= kMaxJobs ? value : 0;
}

const std::vector<OptionEntry>& option_table() {
  // Built at the first call and kept until the program ends, so the pointers that find_short and
  // find_long return into it stay valid.
  static const std::vector<OptionEntry> table = {
      {"-h", "--help", "", "show this help and end", &Options::help},
      {"", "--version", "", "show the version and end", &Options::version},
      {"-i", "", "", "reindent files and masks, any number, each in place", &Options::in_place},
      {"-r", "", "", "a mask matches in the directories below its own too", &Options::recursive},
      {"", "--check", "", "write nothing; name each file that would change", &Options::check},
      {"", "--diff", "", "as --check, and show the changes as a unified diff", &Options::diff},
      {"-q", "", "", "leave out the Processing rows", &Options::quiet},
      {"", "--messages", "gnu", "show each diagnostic as FILE:LINE: message", &Options::messages},
      {"", "--stdin-name", "NAME", "what standard input is called in messages",
       &Options::stdin_name},
      {"-j", "--jobs", "N", "N workers for a big file, 1: line by line", &Options::jobs},
  };
  return table;
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  std::size_t at = 0;
  while (at < args.size() && line.error.empty()) {
    const std::string& arg = args[at];
    if (arg == "--") {
      ++at;
      break;
    }
    // A lone "-" and an empty argument are too short for an option and begin the words.
    if (arg.size() < 2 || arg[0] != '-') break;
    line.error = read_option(args, at, line.options);
  }
  if (!line.error.empty()) return line;
  // True after "--" alone as well, which is then refused for lack of a control file.
  bool options_given = at > 0;
  line.words = split_arguments(
      std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(at), args.end()));
  line.error = check_combination(line);
  // Options without a control file make no run; only an empty command line
  // shows the usage text and ends with 0.
  if (line.error.empty() && options_given && line.words.empty() && !line.options.help &&
      !line.options.version) {
    line.error = "no control file given";
  }
  // Follows from the number of words, not from which check failed: "-r A B C D" gets the usage
  // text too. An error from read_option has returned above and leaves it false.
  line.usage_after = !line.error.empty() && line.words.size() > kPlainWords &&
                     !(line.options.in_place || line.options.check || line.options.diff);
  return line;
}

std::vector<std::string> usage_lines() {
  return {"Colvane " COLVANE_VERSION " - reindents program source as a control file describes it",
          "", "Syntax:", "To Original File - Colvane <control file> <input mask>",
          "To Output File   - Colvane <control file> <input file> <output file>"};
}

std::vector<std::string> help_lines() {
  std::vector<std::string> lines = usage_lines();
  lines.insert(
      lines.end(),
      {"Quote a mask, so that the shell passes it on as it stands: colvane CTL '*.BAS'",
       "Standard input and output: colvane CTL - -",
       "Many files in place:       colvane -i CTL FILE... 'MASK'...",
       "Check them, writing none:  colvane --check CTL FILE... 'MASK'... -", "", "Options:"});
  for (const OptionEntry& entry : option_table()) {
    std::string names(entry.short_name);
    if (!entry.long_name.empty()) {
      if (!names.empty()) names += ", ";
      names += entry.long_name;
    }
    if (!entry.value_name.empty()) {
      names += entry.long_name.empty() ? ' ' : '=';
      names += entry.value_name;
    }
    // Pads to a column of 20, so "-j, --jobs=N" gets 8 blanks. The size test keeps resize from
    // cutting a longer name.
    if (names.size() < 20) names.resize(20, ' ');
    lines.push_back("  " + names + " " + std::string(entry.help));
  }
  // "--" is handled in parse_command_line and has no table entry, so its row is written out here.
  lines.insert(lines.end(),
               {"  --                   end of the options (a control file named -x: -- -x)", "",
                "Exit status: 0 done, 1 failure or missing file, 2 bad command line,",
                "3 --check or --diff found a file to change or a diagnostic."});
  return lines;
}

}  // namespace colvane
