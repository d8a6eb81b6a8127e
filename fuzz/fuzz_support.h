// Shared by the fuzz targets: a check that stops the fuzzer with a message
// (it keeps the input that broke the property), the reading and writing
// rules written the plain way (tests/reference), and the line reader driven
// directly in blocks of chosen sizes or through the input-file layer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_buffer.h"
#include "fs/text_file.h"
#include "reference/reading_rules.h"

namespace fuzz {

[[noreturn]] inline void property_broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzz::property_broken(#condition, __FILE__, __LINE__))

using colvane::reference::Reading;
using colvane::reference::reference_reading;

// A line as the reader hands it out, added to `reading` with what a run
// writes for it.
inline void take_line(Reading& reading, const colvane::LineBuffer& buffer, std::string_view line) {
  if (reading.lines.empty() && buffer.bom) reading.copy += colvane::kUtf8Bom;
  reading.lines.emplace_back(line);
  const colvane::LineEnd& end = colvane::output_line_end(buffer);
  reading.copy += line;
  reading.copy.append(end.bytes.data(), end.size);
}

// The bytes after a Ctrl-Z as a run writes them: `next` gives the blocks
// from the Ctrl-Z on, an empty one at the end.
template <typename NextBlock>
void take_tail(Reading& reading, NextBlock next) {
  colvane::CtrlZTail tail;
  for (std::string_view block = next(); !block.empty(); block = next()) {
    colvane::TailPiece piece = colvane::tail_piece(tail, block);
    reading.copy.append(piece.held, '\x1a');
    reading.copy += block.substr(piece.from);
  }
}

// Block sizes taken from a byte string, so that the fuzzer picks where the
// blocks are cut; 1 to 256 bytes each, then the rest in one block.
class BlockSizes {
 public:
  explicit BlockSizes(std::string_view choices) : choices_(choices) {}
  std::size_t next(std::size_t left) {
    if (position_ >= choices_.size()) return left;
    return std::min<std::size_t>(left, static_cast<unsigned char>(choices_[position_++]) + 1u);
  }

 private:
  std::string_view choices_;
  std::size_t position_ = 0;
};

// What the line reader makes of `input`, fed in the blocks that `sizes`
// chooses, each line copied out before the next read (a line stays valid
// only until then), and the bytes past the block that ended the stream fed
// to the tail in blocks of 1 to 256 bytes. `buffer` may have read a stream
// before: its state starts over, its memory (and the bytes left in it) stay.
inline Reading read_lines(colvane::LineBuffer& buffer, std::string_view input, BlockSizes sizes) {
  colvane::start_stream(buffer);
  Reading reading;
  std::size_t fed = 0;
  std::string_view line;
  for (;;) {
    while (colvane::next_line(buffer, line)) take_line(reading, buffer, line);
    if (buffer.at_end) break;
    if (fed == input.size()) {
      colvane::mark_end(buffer);
      continue;
    }
    std::size_t room = 0;
    char* space = colvane::read_space(buffer, room);
    FUZZ_CHECK(room >= colvane::kReadBlock);
    std::size_t count = std::min(room, sizes.next(input.size() - fed));
    std::memcpy(space, input.data() + fed, count);
    fed += count;
    colvane::commit(buffer, count);
  }
  bool first = true;
  take_tail(reading, [&]() -> std::string_view {
    if (first) {
      first = false;
      std::string_view kept = colvane::take_tail(buffer);
      if (!kept.empty() || !buffer.ctrl_z) return kept;
    }
    std::string_view block = input.substr(fed, sizes.next(input.size() - fed) % 256 + 1);
    fed += block.size();
    return block;
  });
  return reading;
}

// What the line reader makes of `input` read the way a run reads an input
// file: through open_input, read_line and read_tail on `file`, which may have
// read another file before. The bytes are in an anonymous memory file.
inline Reading read_file_lines(colvane::InputFile& file, std::string_view input) {
  int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  Reading reading;
  FUZZ_CHECK(colvane::open_input("/proc/self/fd/" + std::to_string(fd), file) ==
             colvane::Error::none);
  close(fd);
  std::string_view line;
  for (;;) {
    bool got = false;
    FUZZ_CHECK(colvane::read_line(file, line, got) == colvane::Error::none);
    if (!got) break;
    take_line(reading, file.buffer, line);
  }
  take_tail(reading, [&] {
    std::string_view block;
    FUZZ_CHECK(colvane::read_tail(file, block) == colvane::Error::none);
    return block;
  });
  colvane::close_input(file);
  return reading;
}

// One buffer for every call, as one run has for all its files; allocating
// and clearing a fresh one would cost more than the rest of a small input.
inline std::vector<std::string> read_lines(std::string_view input) {
  static colvane::LineBuffer buffer;
  return read_lines(buffer, input, BlockSizes({})).lines;
}

}  // namespace fuzz
