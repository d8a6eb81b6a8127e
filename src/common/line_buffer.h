// Cuts a stream of bytes into text lines, without doing any I/O: the caller
// reads blocks into the space that `read_space` offers and `commit`s them.
//
// The reading rules, for input files and the control file alike (whatever
// else reads or writes text lines must follow them too):
//
// - The text of a file is its bytes up to its first Ctrl-Z (26), NULs
//   dropped wherever they stand.
// - The start of the text decides how its lines end, so that a file is
//   still read in one pass: when the first kDecideSpan bytes of the text (all
//   of it, when shorter) hold a line feed and no carriage return, it is an LF
//   file (`lf_file_start`); any other text is a CR file.
// - CR file: a line ends at a carriage return, which is dropped together with
//   a line feed directly after it. A line feed anywhere else is an ordinary
//   character, and so is a carriage return directly after such a line feed.
// - LF file: a line ends at a line feed, which is dropped; a carriage return
//   (there can be one only past the first kDecideSpan bytes) is an ordinary
//   character.
// - A last line without a line end is still a line; a line end at the very
//   end does not start another one.
// - A text that begins with a UTF-8 byte-order mark (`kUtf8Bom`) has it taken
//   off its first line, so that the line's keyword is seen; the line is
//   there even when the mark is all the text holds.
//
// The writing rules for a reindented file, set by the input it came from:
//
// - The byte-order mark, when the input had one, comes first.
// - Each line is followed by CR LF in a CR file and by LF in an LF file; the
//   last line of an LF file that had no line end gets none (`output_line_end`).
// - When anything but Ctrl-Z characters follows the input's first Ctrl-Z,
//   every byte from that Ctrl-Z on comes after the lines, unchanged; a file
//   that ends in Ctrl-Z characters alone loses them (`tail_piece`).
//
// Memory grows with the longest line, never with the stream: the look-ahead
// that decides the line ends is kDecideSpan bytes, and the bytes after a
// Ctrl-Z are copied in blocks.
//
// The parallel pipeline (run/pipeline.h) cuts lines by the CR file rules
// only: the driver gives it only files that `plain_cr_start` accepts, and
// when it stops at a Ctrl-Z the driver reads the bytes from there on again.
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

// How much of the start of a text decides its line ends.
inline constexpr std::size_t kDecideSpan = 64 * 1024;

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// True when `start`, the first kDecideSpan bytes of a text (all of it when
// shorter), makes it an LF file: a line feed in it and no carriage return.
inline bool lf_file_start(std::string_view start) {
  return start.find('\r') == std::string_view::npos && start.find('\n') != std::string_view::npos;
}

// True when a stream that begins with `raw` (the whole stream when `whole`)
// is read by the rules of a CR file without a byte-order mark; false too
// when `raw` holds too little of its text to tell.
bool plain_cr_start(std::string_view raw, bool whole);

// The bytes written after a line: always two stored, `size` of them kept, so
// that a writer can store them without a length-dependent copy.
struct LineEnd {
  std::array<char, 2> bytes;
  std::size_t size;
};
inline constexpr LineEnd kCrLfEnd{{'\r', '\n'}, 2};
inline constexpr LineEnd kLfEnd{{'\n', '\n'}, 1};
inline constexpr LineEnd kNoEnd{{'\n', '\n'}, 0};

struct LineBuffer {
  std::vector<char> data;
  std::size_t begin = 0;  // first byte of the next line
  std::size_t scan = 0;   // every line end before it is in `ends` or taken
  std::size_t end = 0;    // end of the bytes committed so far
  bool at_end = false;    // no more bytes will come: physical end or Ctrl-Z
  bool skip_lf = false;   // a line just ended at a CR that was the last byte
  std::size_t next_end = 0;   // the next of `ends` to take
  std::size_t ends_count = 0;
  std::array<std::size_t, kEndsAhead> ends{};  // positions of line ends, ascending

  // How lines end. Until the start of the text has decided it no line is
  // handed out; a CR file needs no more than its first carriage return.
  bool decided = false;
  bool lf_file = false;
  char line_end = '\r';
  // The byte taken together with a line end directly after it: NUL in an LF
  // file, where it cannot occur (NULs never reach `data`), so none is taken.
  char follower = '\n';
  LineEnd write_end = kCrLfEnd;  // what goes after the line last handed out

  bool bom = false;        // the text began with a byte-order mark
  bool bom_line = false;   // ... and held nothing else: one empty line is due

  // The stream stopped at a Ctrl-Z: the raw bytes from it to the end of the
  // block it came in are [tail_begin, tail_end) of `data`, past `end`.
  bool ctrl_z = false;
  std::size_t tail_begin = 0;
  std::size_t tail_end = 0;
};

// Starts a new stream in `buffer`, keeping its memory.
void start_stream(LineBuffer& buffer);

// How much a block read should ask for at least.
inline constexpr std::size_t kReadBlock = 256 * 1024;

// kLinePadding bytes after the committed ones are always there to read and
// never offered to `read_space`: every line handed out is padded.

// Makes room for at least kReadBlock bytes after the committed ones and
// returns where to read them; `room` is set to the space available there.
// Invalidates every line handed out before.
char* read_space(LineBuffer& buffer, std::size_t& room);

// Takes `count` bytes just read into the space from `read_space`: drops NULs,
// ends the stream at a Ctrl-Z (keeping the bytes after it for `take_tail`)
// and decides the line ends once the start of the text is there.
void commit(LineBuffer& buffer, std::size_t count);

// Says that the stream has no more bytes.
void mark_end(LineBuffer& buffer);

// Fills `ends` with the next line ends from `scan` on; false when there is
// none before the end of the committed bytes.
bool find_line_ends(LineBuffer& buffer);

// The part of next_line that is not the common case: the stream runs out
// before a line end, or the line is the last one, without a line end.
bool next_line_at_end(LineBuffer& buffer, std::string_view& line);

// Sets `line` to the next line and returns true; returns false when the line
// is not complete yet (read more) or, once `at_end` is set, when no line is
// left. `line` stays valid until the next `read_space`; `output_line_end`
// then tells what to write after it.
//
// Inline: it runs once per line, and with the line ends found ahead there is
// little left to do for it.
inline bool next_line(LineBuffer& buffer, std::string_view& line) {
  char* data = buffer.data.data();
  if (buffer.skip_lf) [[unlikely]] {
    if (buffer.begin == buffer.end) return false;
    if (data[buffer.begin] == buffer.follower) ++buffer.begin;
    buffer.skip_lf = false;
  }
  for (;;) {
    if (buffer.next_end == buffer.ends_count && !find_line_ends(buffer)) [[unlikely]] {
      return next_line_at_end(buffer, line);
    }
    std::size_t at = buffer.ends[buffer.next_end++];
    // A CR after a lone LF is text. (In an LF file the byte before a line
    // end inside the line is never a line feed: that would have ended it.)
    if (at > buffer.begin && data[at - 1] == '\n') [[unlikely]] continue;
    line = std::string_view(data + buffer.begin, at - buffer.begin);
    buffer.begin = at + 1;
    if (buffer.begin < buffer.end) {
      if (data[buffer.begin] == buffer.follower) ++buffer.begin;
    } else {
      buffer.skip_lf = !buffer.at_end;
    }
    return true;
  }
}

// What to write after the line that next_line handed out last.
inline const LineEnd& output_line_end(const LineBuffer& buffer) { return buffer.write_end; }

// Once the lines are taken: the bytes after the stream's end that were read
// with it, from the Ctrl-Z on, each only once; empty when there are none.
// `ctrl_z` says whether the file goes on past them (read on from where the
// last block ended).
std::string_view take_tail(LineBuffer& buffer);

// Keeping the bytes from the first Ctrl-Z on, block by block, without
// holding them: Ctrl-Z characters are held back, as a count, until some
// other byte shows that they are to be kept.
struct CtrlZTail {
  std::size_t held = 0;
  bool kept = false;
};

// What to write of the next `block` of those bytes: `held` Ctrl-Z characters
// first, then the block from `from` on.
struct TailPiece {
  std::size_t held = 0;
  std::size_t from = 0;
};

TailPiece tail_piece(CtrlZTail& tail, std::string_view block);

}  // namespace colvane
