// Cuts a stream of bytes into text lines, without doing any I/O: the caller
// reads blocks into the space that `read_space` offers and `commit`s them.
//
// A line ends at a carriage return, which is dropped together with a line
// feed directly after it. A line feed anywhere else is an ordinary character,
// and so is a carriage return directly after such a line feed. NULs are
// dropped; a Ctrl-Z ends the stream. A last line without a line end is still a
// line; a line end at the very end does not start another one.
//
// Memory grows with the longest line, never with the stream.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace colvane {

struct LineBuffer {
  std::vector<char> data;
  std::size_t begin = 0;  // first byte of the next line
  std::size_t scan = 0;   // where the search for its line end goes on
  std::size_t end = 0;    // end of the bytes committed so far
  bool at_end = false;    // no more bytes will come: physical end or Ctrl-Z
  bool skip_lf = false;   // a line just ended at a CR that was the last byte
};

// How much a block read should ask for at least.
inline constexpr std::size_t kReadBlock = 256 * 1024;

// Makes room for at least kReadBlock bytes after the committed ones and
// returns where to read them; `room` is set to the space available there.
// Invalidates every line handed out before.
char* read_space(LineBuffer& buffer, std::size_t& room);

// Takes `count` bytes just read into the space from `read_space`: drops NULs
// and ends the stream at a Ctrl-Z.
void commit(LineBuffer& buffer, std::size_t count);

// Says that the stream has no more bytes.
inline void mark_end(LineBuffer& buffer) { buffer.at_end = true; }

// Sets `line` to the next line and returns true; returns false when the line
// is not complete yet (read more) or, once `at_end` is set, when no line is
// left. `line` stays valid until the next `read_space`.
bool next_line(LineBuffer& buffer, std::string_view& line);

}  // namespace colvane
