// The text-line reader against the reading rules written the plain way, with
// the blocks cut wherever the fuzzer likes (a CR at the end of one block and
// its LF at the start of the next, a Ctrl-Z or NUL at a block edge, a line
// longer than a block), and through the input-file layer, one file after
// another: the lines, and the file written back from them (line ends of its
// kind, the byte-order mark, the bytes after a Ctrl-Z).
//
// Input: one byte n, then n % 64 bytes that choose the block sizes, then the
// stream itself. With n & 64 the stream is put behind almost 64 KiB of
// filler, so that its bytes fall around the end of the start that decides
// the line ends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/line_buffer.h"
#include "fs/text_file.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.empty()) return 0;
  std::size_t choices = std::min<std::size_t>(static_cast<unsigned char>(input[0]) % 64,
                                              input.size() - 1);
  fuzz::BlockSizes sizes(input.substr(1, choices));
  std::string padded;
  std::string_view stream = input.substr(1 + choices);
  if (static_cast<unsigned char>(input[0]) & 64) {
    padded.assign(colvane::kDecideSpan - 32, 'x');
    padded += stream;
    stream = padded;
  }

  const fuzz::Reading expected = fuzz::reference_reading(stream);
  colvane::LineBuffer buffer;
  FUZZ_CHECK(fuzz::read_lines(buffer, stream, sizes) == expected);

  // The buffer is kept from one file to the next; what the first stream
  // left in it must not leak into the second.
  FUZZ_CHECK(fuzz::read_lines(buffer, stream, fuzz::BlockSizes({})) == expected);

  // The same through the file layer, whose input file keeps its buffer from
  // one file to the next: a second, shorter file after the first.
  colvane::InputFile file;
  FUZZ_CHECK(fuzz::read_file_lines(file, stream) == expected);
  std::string_view rest = stream.substr(stream.size() / 2);
  FUZZ_CHECK(fuzz::read_file_lines(file, rest) == fuzz::reference_reading(rest));

  // Memory follows the longest line, not the stream.
  std::size_t longest = 0;
  for (const std::string& line : expected.lines) longest = std::max(longest, line.size());
  FUZZ_CHECK(buffer.data.size() <= 4 * (colvane::kReadBlock + longest + 2));
  return 0;
}
