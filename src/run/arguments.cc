#include "run/arguments.h"

#include "common/ascii.h"

namespace colvane {

std::string command_tail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  std::size_t first = tail.find_first_not_of(' ');
  tail.erase(0, first == std::string::npos ? tail.size() : first);
  std::size_t cut = tail.find('\r');
  if (cut != std::string::npos) tail.resize(cut);
  return tail;
}

std::vector<std::string> split_arguments(std::string_view tail, std::size_t max_words) {
  std::vector<std::string> words;
  bool inside = false;
  for (char c : tail) {
    if (c == ' ' || c == '\t') {
      inside = false;
      continue;
    }
    if (!inside) {
      if (words.size() == max_words) break;
      words.emplace_back();
      inside = true;
    }
    words.back() += c;
  }
  return words;
}

std::vector<CommandWord> command_words(std::string_view tail) {
  std::vector<CommandWord> words;
  for (std::string& typed : split_arguments(tail, 10)) {
    std::string shown = ascii_upper(typed);
    words.push_back(CommandWord{std::move(shown), std::move(typed)});
  }
  return words;
}

}  // namespace colvane
