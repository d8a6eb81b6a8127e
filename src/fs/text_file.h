// Text files opened by the run: an input read line by line in large blocks,
// and outputs written through one buffer, each line followed by its line end
// (CR LF unless set otherwise; common/line_buffer.h has the rules).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "common/line_buffer.h"
#include "fs/descriptor.h"
#include "fs/paths.h"

namespace colvane {

struct InputFile {
  UniqueFd fd;
  FileId id;
  FileState opened;        // when it was opened
  std::uint64_t size = 0;  // of a regular file when opened; 0 for a device
  LineBuffer buffer;
};

// Opens the (resolved) `path` for reading; a directory is "File not found".
Error open_input(const std::string& path, InputFile& file);

// Opens the entry `name` of the directory `directory_fd` for reading without
// following a link: a link, a directory or anything but a regular file or a
// device is "File not found".
Error open_input_at(int directory_fd, const std::string& name, InputFile& file);

Error fill_input(InputFile& file);

// Sets `line` to the next line and `got` to true, or `got` to false at the
// end of the file. `line` stays valid until the next call.
inline Error read_line(InputFile& file, std::string_view& line, bool& got) {
  while (!next_line(file.buffer, line)) {
    if (file.buffer.at_end) {
      got = false;
      return Error::none;
    }
    if (Error error = fill_input(file); error != Error::none) return error;
  }
  got = true;
  return Error::none;
}

// Closes the input early (before it is replaced); its buffer is kept for
// the next file.
inline void close_input(InputFile& file) { file.fd.reset(); }

// After the last line: sets `block` to the next bytes of the file from its
// first Ctrl-Z on, empty once there are no more (or there was no Ctrl-Z).
// `block` stays valid until the next call.
Error read_tail(InputFile& file, std::string_view& block);

// Reads the next bytes of the file, bypassing its LineBuffer: up to `size` of
// them at `data`, one read; `got` is how many, 0 at the end of the file.
Error read_input_block(InputFile& file, char* data, std::size_t size, std::size_t& got);

// The same from `offset` on, leaving the file's position as it is.
Error read_input_at(InputFile& file, std::uint64_t offset, char* data, std::size_t size,
                    std::size_t& got);

// Reads the whole file at `path` into `text` (small files: the control file).
Error read_whole_file(const std::string& path, std::string& text);

struct OutputFile {
  UniqueFd fd;
  FileId id;
  std::vector<char> buffer;
  std::size_t used = 0;
  LineEnd line_end = kCrLfEnd;  // written after each line
};

inline constexpr std::size_t kWriteBlock = 1024 * 1024;

// Creates (or empties) the file at `path` for writing.
Error create_output(const std::string& path, OutputFile& file);

// Opens the file at `path` for writing without following a link, creating
// it when it is not there; "File already open" when a link, a file of more
// than one name or anything but a regular file stands there. The file keeps
// its bytes until empty_output.
Error create_own_output(const std::string& path, OutputFile& file);

// Empties the file that `file` writes to.
Error empty_output(OutputFile& file);

// Makes the open descriptor `fd` the file that `file` writes to, through a
// buffer of `buffer_bytes` (smaller for a small file: its memory is touched
// whole).
void attach_output(UniqueFd fd, OutputFile& file, std::size_t buffer_bytes = kWriteBlock);

Error write_line_slow(OutputFile& file, std::size_t blanks, std::string_view text);

// Buffers `blanks` blanks, `text` and the file's line end.
inline Error write_line(OutputFile& file, std::size_t blanks, std::string_view text) {
  std::size_t need = blanks + text.size() + 2;
  if (file.buffer.size() - file.used < need) return write_line_slow(file, blanks, text);
  char* out = file.buffer.data() + file.used;
  std::memset(out, ' ', blanks);
  std::memcpy(out + blanks, text.data(), text.size());
  std::memcpy(out + blanks + text.size(), file.line_end.bytes.data(), 2);
  file.used += blanks + text.size() + file.line_end.size;
  return Error::none;
}

// Buffers `bytes` as they are.
Error write_bytes(OutputFile& file, std::string_view bytes);

// Buffers `count` copies of `c`.
Error write_repeated(OutputFile& file, char c, std::size_t count);

// Over-long stores for write_padded_line: whole blocks are cheaper to move
// than exact lengths, which vary from line to line.
inline constexpr std::size_t kPaddedBlock = 64;
inline constexpr auto kBlankBlock = [] {
  std::array<char, kPaddedBlock> blanks{};
  blanks.fill(' ');
  return blanks;
}();

// The same as write_line for a padded `text` (common/padding.h), as the
// lines of an InputFile are: it is copied
// in blocks of kPaddedBlock, the bytes after it read and then overwritten.
inline Error write_padded_line(OutputFile& file, std::size_t blanks, std::string_view text) {
  static_assert(kPaddedBlock <= kLinePadding);
  std::size_t need = blanks + text.size() + 2;
  // Room for the stores past the end of the line, too.
  if (file.buffer.size() - file.used < need + 2 * kPaddedBlock) [[unlikely]] {
    return write_line(file, blanks, text);
  }
  char* out = file.buffer.data() + file.used;
  if (blanks <= kPaddedBlock) [[likely]] {
    std::memcpy(out, kBlankBlock.data(), kPaddedBlock);
  } else {
    std::memset(out, ' ', blanks);
  }
  out += blanks;
  std::size_t done = 0;
  do {
    std::memcpy(out + done, text.data() + done, kPaddedBlock);
    done += kPaddedBlock;
  } while (done < text.size());
  std::memcpy(out + text.size(), file.line_end.bytes.data(), 2);
  file.used += blanks + text.size() + file.line_end.size;
  return Error::none;
}

// Writes out what is buffered.
Error flush_output(OutputFile& file);

// Writes out what is buffered and gives the buffer's memory back; the next
// buffered write takes it again.
Error release_output_buffer(OutputFile& file);

// Gives the file a buffer of `bytes`, for one written in short lines that
// are each written out at once (the error file): a large one would only
// take memory.
void use_small_buffer(OutputFile& file, std::size_t bytes);

// Writes out what is buffered, then `size` bytes at `data` straight to the
// file.
Error write_output_block(OutputFile& file, const char* data, std::size_t size);

// The same for the `count` pieces at `pieces`, one after the other.
Error write_output_pieces(OutputFile& file, const std::string_view* pieces, std::size_t count);

// Flushes and makes the file's data durable (fsync).
Error sync_output(OutputFile& file);

// Flushes and closes; reports a failure of either. Closing a closed file is
// a no-op.
Error close_output(OutputFile& file);

}  // namespace colvane
