// The number format of messages: "-" before a negative number, one blank
// before any other, then the decimal digits (" 12", "-3").
#pragma once

#include <cstdint>
#include <string>

namespace colvane {

std::string format_number(std::int64_t value);

}  // namespace colvane
