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

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "common/padding.h"

namespace colvane {

// Line ends are looked for ahead, many at a time, and kept here until their
// lines are taken: one pass over the bytes instead of one search per line.
inline constexpr std::size_t kEndsAhead = 256;

struct LineBuffer {
  std::vector<char> data;
  std::size_t begin = 0;  // first byte of the next line
  std::size_t scan = 0;   // every carriage return before it is in `ends` or taken
  std::size_t end = 0;    // end of the bytes committed so far
  bool at_end = false;    // no more bytes will come: physical end or Ctrl-Z
  bool skip_lf = false;   // a line just ended at a CR that was the last byte
  std::size_t next_end = 0;   // the next of `ends` to take
  std::size_t ends_count = 0;
  std::array<std::size_t, kEndsAhead> ends{};  // positions of carriage returns, ascending
};

// How much a block read should ask for at least.
inline constexpr std::size_t kReadBlock = 256 * 1024;

// kLinePadding bytes after the committed ones are always there to read and
// never offered to `read_space`: every line handed out is padded.

// Makes room for at least kReadBlock bytes after the committed ones and
// returns where to read them; `room` is set to the space available there.
// Invalidates every line handed out before.
char* read_space(LineBuffer& buffer, std::size_t& room);

// Takes `count` bytes just read into the space from `read_space`: drops NULs
// and ends the stream at a Ctrl-Z.
void commit(LineBuffer& buffer, std::size_t count);

// Says that the stream has no more bytes.
inline void mark_end(LineBuffer& buffer) { buffer.at_end = true; }

// Fills `ends` with the next carriage returns from `scan` on; false when
// there is none before the end of the committed bytes.
bool find_line_ends(LineBuffer& buffer);

// The part of next_line that is not the common case: the stream runs out
// before a line end, or the line is the last one, without a line end.
bool next_line_at_end(LineBuffer& buffer, std::string_view& line);

// Sets `line` to the next line and returns true; returns false when the line
// is not complete yet (read more) or, once `at_end` is set, when no line is
// left. `line` stays valid until the next `read_space`.
//
// Inline: it runs once per line, and with the line ends found ahead there is
// little left to do for it.
inline bool next_line(LineBuffer& buffer, std::string_view& line) {
  char* data = buffer.data.data();
  if (buffer.skip_lf) [[unlikely]] {
    if (buffer.begin == buffer.end) return false;
    if (data[buffer.begin] == '\n') ++buffer.begin;
    buffer.skip_lf = false;
  }
  for (;;) {
    if (buffer.next_end == buffer.ends_count && !find_line_ends(buffer)) [[unlikely]] {
      return next_line_at_end(buffer, line);
    }
    std::size_t at = buffer.ends[buffer.next_end++];
    // A CR after a lone LF is text.
    if (at > buffer.begin && data[at - 1] == '\n') [[unlikely]] continue;
    line = std::string_view(data + buffer.begin, at - buffer.begin);
    buffer.begin = at + 1;
    if (buffer.begin < buffer.end) {
      if (data[buffer.begin] == '\n') ++buffer.begin;
    } else {
      buffer.skip_lf = !buffer.at_end;
    }
    return true;
  }
}

}  // namespace colvane
