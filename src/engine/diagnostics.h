// Diagnostics raised by the line engine. The engine does no I/O: it queues
// each message here, and the run driver shows the queue on the console and
// copies it to the error file before it writes the line concerned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace colvane {

struct Diagnostic {
  std::string text;
  bool line_end_first = false;   // raised while a line is processed
  std::int64_t line_number = 0;  // where the problem shows: the closer's, or an open opener's
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

struct Diagnostics {
  std::vector<Diagnostic> pending;
};

inline void report_diagnostic(Diagnostics& diagnostics, std::string text, bool line_end_first,
                              std::int64_t line_number) {
  diagnostics.pending.push_back(Diagnostic{std::move(text), line_end_first, line_number});
}

}  // namespace colvane
