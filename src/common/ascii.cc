#include "common/ascii.h"

namespace colvane {

void upper_in_place(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = ascii_upper(text[i]);
}

void lower_in_place(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) text[i] = ascii_lower(text[i]);
}

std::string ascii_upper(std::string_view text) {
  std::string result(text);
  upper_in_place(result.data(), result.size());
  return result;
}

}  // namespace colvane
