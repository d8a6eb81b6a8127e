// Diagnostics raised by the line engine. The engine does no I/O: it queues
// each message here, and the run driver shows the queue on the console and
// copies it to the error file before it writes the line concerned.
#pragma once

#include <string>
#include <vector>

namespace colvane {

struct Diagnostic {
  std::string text;
  bool line_end_first = false;  // raised while a line is processed
};

struct Diagnostics {
  std::vector<Diagnostic> pending;
};

inline void report_diagnostic(Diagnostics& diagnostics, std::string text, bool line_end_first) {
  diagnostics.pending.push_back(Diagnostic{std::move(text), line_end_first});
}

}  // namespace colvane
