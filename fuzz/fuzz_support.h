// Shared by the fuzz targets: a check that stops the fuzzer with a message
// (it keeps the input that broke the property), the reading rules written
// the plain way as a reference, and the line reader driven directly in
// blocks of chosen sizes or through the input-file layer.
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

namespace fuzz {

[[noreturn]] inline void property_broken(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
  std::abort();
}

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::fuzz::property_broken(#condition, __FILE__, __LINE__))

// The reading rules one byte at a time: the text ends at its first Ctrl-Z,
// NULs are not there at all, a line ends at a CR that does not directly
// follow a line feed of the line, and a LF right after that CR goes with it.
inline std::vector<std::string> reference_lines(std::string_view input) {
  std::string text;
  for (char c : input.substr(0, input.find('\x1a'))) {
    if (c != '\0') text += c;
  }
  std::vector<std::string> lines;
  std::string line;
  bool open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && (line.empty() || line.back() != '\n')) {
      lines.push_back(line);
      line.clear();
      open = false;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      continue;
    }
    line += c;
    open = true;
  }
  if (open) lines.push_back(line);
  return lines;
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

// The lines of `input` as the line reader gives them, fed in the blocks
// that `sizes` chooses, each line copied out before the next read (a line
// stays valid only until then). `buffer` may have read a stream before: its
// state starts over, its memory (and the bytes left in it) stay.
inline std::vector<std::string> read_lines(colvane::LineBuffer& buffer, std::string_view input,
                                           BlockSizes sizes) {
  std::vector<char> kept = std::move(buffer.data);
  buffer = colvane::LineBuffer{};
  buffer.data = std::move(kept);
  std::vector<std::string> lines;
  std::size_t fed = 0;
  std::string_view line;
  for (;;) {
    while (colvane::next_line(buffer, line)) lines.emplace_back(line);
    if (buffer.at_end) return lines;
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
}

// The lines of `input` read the way a run reads an input file: through
// open_input and read_line on `file`, which may have read another file
// before. The bytes are in an anonymous memory file.
inline std::vector<std::string> read_file_lines(colvane::InputFile& file, std::string_view input) {
  int fd = memfd_create("fuzz-input", MFD_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size()));
  std::vector<std::string> lines;
  FUZZ_CHECK(colvane::open_input("/proc/self/fd/" + std::to_string(fd), file) ==
             colvane::Error::none);
  close(fd);
  std::string_view line;
  for (;;) {
    bool got = false;
    FUZZ_CHECK(colvane::read_line(file, line, got) == colvane::Error::none);
    if (!got) break;
    lines.emplace_back(line);
  }
  colvane::close_input(file);
  return lines;
}

// One buffer for every call, as one run has for all its files; allocating
// and clearing a fresh one would cost more than the rest of a small input.
inline std::vector<std::string> read_lines(std::string_view input) {
  static colvane::LineBuffer buffer;
  return read_lines(buffer, input, BlockSizes({}));
}

}  // namespace fuzz
