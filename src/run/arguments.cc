/*
 * One pass cuts, trims and upper-cases the arguments, stopping after the first that holds a
 * carriage return.
 */
#include "run/arguments.h"

#include "common/ascii.h"

namespace colvane {

std::vector<CommandWord> split_arguments(const std::vector<std::string>& args) {
  std::vector<CommandWord> words;
  for (const std::string& arg : args) {
    std::size_t cut = arg.find('\r');
    // Without a carriage return `cut` is npos, and substr takes the whole argument.
    std::string_view text = std::string_view(arg).substr(0, cut);
    std::size_t first = text.find_first_not_of(" \t");
    if (first != std::string_view::npos) {
      std::size_t last = text.find_last_not_of(" \t");
      std::string typed(text.substr(first, last - first + 1));
      std::string shown = ascii_upper(typed);
      words.push_back(CommandWord{std::move(shown), std::move(typed)});
    }
    // Tested after the push, so "b\rjunk" still gives "b".
    if (cut != std::string::npos) break;
  }
  return words;
}

}  // namespace colvane
