// The padding that lines carry, so that the code reading them may work in
// whole blocks instead of exact lengths, which vary from line to line.
#pragma once

#include <cstddef>

namespace colvane {

// A padded line is followed in memory by kLinePadding readable bytes of any
// value: code given one may read them (never write them), and what it makes
// of the line never depends on them.
inline constexpr std::size_t kLinePadding = 64;

}  // namespace colvane
