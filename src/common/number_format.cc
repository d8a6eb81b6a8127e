/*
 * Builds decimal text with a one-character sign column.
 */
#include "common/number_format.h"

namespace colvane {

std::string format_number(std::int64_t value) {
  std::string digits = std::to_string(value);
  // std::to_string already writes the minus; 0 becomes " 0".
  if (value >= 0) digits.insert(digits.begin(), ' ');
  return digits;
}

}  // namespace colvane
