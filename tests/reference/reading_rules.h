// The reading and writing rules of text files written the plain way, for
// the tests and fuzz targets to hold the line reader (and what a run writes
// back) to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace colvane::reference {

// What a reader makes of a stream: its lines, and the file written back from
// them as they are (what a run without keywords writes).
struct Reading {
  std::vector<std::string> lines;
  std::string copy;
  bool operator==(const Reading&) const = default;
};

// The reading and writing rules one byte at a time: the text ends at its
// first Ctrl-Z, NULs are not there at all; a line feed and no carriage
// return in the first 64 KiB of the text make an LF file, where a line ends
// at each line feed; elsewhere a line ends at a CR that does not directly
// follow a line feed of the line, and a LF right after that CR goes with it.
// A byte-order mark opens the first line and is written back in front of it;
// lines are written back with LF in an LF file (none after an open last
// line) and with CR LF elsewhere; then the bytes from the first Ctrl-Z on,
// unless they are Ctrl-Z characters only.
inline Reading reference_reading(std::string_view input) {
  const std::string_view bom = "\xEF\xBB\xBF";
  std::size_t cut = input.find('\x1a');
  std::string text;
  for (char c : input.substr(0, cut)) {
    if (c != '\0') text += c;
  }
  std::string_view start = std::string_view(text).substr(0, 65536);
  bool lf =
      start.find('\r') == std::string_view::npos && start.find('\n') != std::string_view::npos;
  bool has_bom = text.starts_with(bom);
  Reading reading;
  if (has_bom) reading.copy = bom;
  std::string line;
  bool open = has_bom;
  for (std::size_t i = has_bom ? bom.size() : 0; i < text.size(); ++i) {
    char c = text[i];
    bool ends = lf ? c == '\n' : c == '\r' && (line.empty() || line.back() != '\n');
    if (ends) {
      reading.lines.push_back(line);
      reading.copy += line + (lf ? "\n" : "\r\n");
      line.clear();
      open = false;
      if (!lf && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) {
    reading.lines.push_back(line);
    reading.copy += line + (lf ? "" : "\r\n");
  }
  if (cut != std::string_view::npos &&
      input.find_first_not_of('\x1a', cut) != std::string_view::npos) {
    reading.copy += input.substr(cut);
  }
  return reading;
}

}  // namespace colvane::reference
