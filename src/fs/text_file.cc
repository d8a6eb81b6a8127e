#include "fs/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <cerrno>

#include "fs/errors.h"

namespace colvane {

namespace {

// Copies bytes into the buffer, writing it out whenever it fills; a piece
// that would fill the buffer on its own goes straight to the file.
Error put(OutputFile& file, const char* data, std::size_t size) {
  if (size >= file.buffer.size()) {
    if (Error error = flush_output(file); error != Error::none) return error;
    return write_all(file.fd.get(), std::string_view(data, size));
  }
  if (file.buffer.size() - file.used < size) {
    if (Error error = flush_output(file); error != Error::none) return error;
  }
  std::memcpy(file.buffer.data() + file.used, data, size);
  file.used += size;
  return Error::none;
}

Error put_repeated(OutputFile& file, char c, std::size_t count) {
  if (file.buffer.empty()) file.buffer.resize(kWriteBlock);  // given back earlier
  while (count > 0) {
    if (file.used == file.buffer.size()) {
      if (Error error = flush_output(file); error != Error::none) return error;
    }
    std::size_t part = std::min(count, file.buffer.size() - file.used);
    std::memset(file.buffer.data() + file.used, c, part);
    file.used += part;
    count -= part;
  }
  return Error::none;
}

// Only regular files and character devices (such as /dev/null) are read;
// anything else does not count as a file.
bool readable_kind(const struct stat& info) {
  return S_ISREG(info.st_mode) || S_ISCHR(info.st_mode);
}

// Opens for reading without blocking on a FIFO, refuses what is not a file,
// then switches back to blocking reads.
Error open_for_reading(int directory_fd, const std::string& path, int extra_flags, UniqueFd& fd,
                       struct stat& info) {
  UniqueFd opened(openat(directory_fd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extra_flags));
  if (!opened.is_open()) return errno == ELOOP ? Error::file_not_found : last_error();
  if (fstat(opened.get(), &info) != 0) return last_error();
  if (!readable_kind(info)) return Error::file_not_found;
  // A regular file's reads never wait on a writer, whatever the flag says.
  if (!S_ISREG(info.st_mode)) {
    int flags = fcntl(opened.get(), F_GETFL);
    if (flags < 0 || fcntl(opened.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return last_error();
  }
  fd = std::move(opened);
  return Error::none;
}

Error open_for_reading(const std::string& path, UniqueFd& fd, struct stat& info) {
  return open_for_reading(AT_FDCWD, path, 0, fd, info);
}

void start_input(const struct stat& info, InputFile& file) {
  file.id = FileId{info.st_dev, info.st_ino};
  file.opened = file_state(info);
  file.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  // Keep the buffer's memory for the next file; only its state starts over.
  start_stream(file.buffer);
  // A file that one read takes whole has nothing to read ahead.
  if (file.size > kReadBlock) posix_fadvise(file.fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
}

}  // namespace

Error open_input(const std::string& path, InputFile& file) {
  struct stat info;
  file.fd.reset();
  if (Error error = open_for_reading(path, file.fd, info); error != Error::none) return error;
  start_input(info, file);
  return Error::none;
}

Error open_input_at(int directory_fd, const std::string& name, InputFile& file) {
  struct stat info;
  file.fd.reset();
  if (Error error = open_for_reading(directory_fd, name, O_NOFOLLOW, file.fd, info);
      error != Error::none) {
    return error;
  }
  start_input(info, file);
  return Error::none;
}

Error fill_input(InputFile& file) {
  std::size_t room = 0;
  char* space = read_space(file.buffer, room);
  for (;;) {
    ssize_t got = read(file.fd.get(), space, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (got == 0) {
      mark_end(file.buffer);
    } else {
      commit(file.buffer, static_cast<std::size_t>(got));
    }
    return Error::none;
  }
}

Error read_input_block(InputFile& file, char* data, std::size_t size, std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t done = read(file.fd.get(), data, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    got = static_cast<std::size_t>(done);
    return Error::none;
  }
}

Error read_input_at(InputFile& file, std::uint64_t offset, char* data, std::size_t size,
                    std::size_t& got) {
  got = 0;
  for (;;) {
    ssize_t done = pread(file.fd.get(), data, size, static_cast<off_t>(offset));
    if (done < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    got = static_cast<std::size_t>(done);
    return Error::none;
  }
}

Error read_tail(InputFile& file, std::string_view& block) {
  block = take_tail(file.buffer);
  if (!block.empty() || !file.buffer.ctrl_z) return Error::none;
  // The lines are done with, so the whole buffer is free for the raw bytes.
  std::vector<char>& data = file.buffer.data;
  std::size_t got = 0;
  Error error = read_input_block(file, data.data(), std::min(data.size(), kReadBlock), got);
  block = std::string_view(data.data(), got);
  return error;
}

Error read_whole_file(const std::string& path, std::string& text) {
  UniqueFd fd;
  struct stat info;
  if (Error error = open_for_reading(path, fd, info); error != Error::none) return error;
  text.clear();
  std::size_t used = 0;
  Error error = Error::none;
  for (;;) {
    if (text.size() - used < kReadBlock) text.resize(used + kReadBlock);
    ssize_t got = read(fd.get(), text.data() + used, text.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = last_error();
      break;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  fd.reset();
  text.resize(used);
  return error;
}

Error create_output(const std::string& path, OutputFile& file) {
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd.is_open()) return last_error();
  attach_output(std::move(fd), file);
  return Error::none;
}

Error create_own_output(const std::string& path, OutputFile& file) {
  // Non-blocking, so that a FIFO put at the name cannot hang the open.
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
  if (!fd.is_open()) return errno == ELOOP || errno == ENXIO ? Error::file_already_open : last_error();
  struct stat info;
  if (fstat(fd.get(), &info) != 0) return last_error();
  if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return Error::file_already_open;
  int flags = fcntl(fd.get(), F_GETFL);
  if (flags < 0 || fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return last_error();
  attach_output(std::move(fd), file);
  return Error::none;
}

Error empty_output(OutputFile& file) {
  file.used = 0;
  if (ftruncate(file.fd.get(), 0) != 0) return last_error();
  return Error::none;
}

void attach_output(UniqueFd fd, OutputFile& file, std::size_t buffer_bytes) {
  file.fd = std::move(fd);
  struct stat info;
  if (fstat(file.fd.get(), &info) == 0) file.id = FileId{info.st_dev, info.st_ino};
  // The one allocation of the output's life; later lines only copy into it.
  file.buffer.assign(buffer_bytes, '\0');
  file.used = 0;
  file.line_end = kCrLfEnd;
}

Error write_line_slow(OutputFile& file, std::size_t blanks, std::string_view text) {
  if (file.buffer.empty()) file.buffer.resize(kWriteBlock);  // given back earlier
  if (Error error = flush_output(file); error != Error::none) return error;
  if (blanks + text.size() + 2 <= file.buffer.size()) return write_line(file, blanks, text);
  if (Error error = put_repeated(file, ' ', blanks); error != Error::none) return error;
  if (Error error = put(file, text.data(), text.size()); error != Error::none) return error;
  return put(file, file.line_end.bytes.data(), file.line_end.size);
}

Error write_bytes(OutputFile& file, std::string_view bytes) {
  return put(file, bytes.data(), bytes.size());
}

Error write_repeated(OutputFile& file, char c, std::size_t count) {
  return put_repeated(file, c, count);
}

Error flush_output(OutputFile& file) {
  if (file.used == 0) return Error::none;
  Error error = write_all(file.fd.get(), std::string_view(file.buffer.data(), file.used));
  // On failure the rest is dropped: the run stops, and closing the file
  // should not fail a second time over the same bytes.
  file.used = 0;
  return error;
}

Error release_output_buffer(OutputFile& file) {
  Error error = flush_output(file);
  file.buffer = std::vector<char>();
  return error;
}

void use_small_buffer(OutputFile& file, std::size_t bytes) {
  file.buffer = std::vector<char>(bytes);
  file.used = 0;
}

Error write_output_block(OutputFile& file, const char* data, std::size_t size) {
  if (Error error = flush_output(file); error != Error::none) return error;
  return write_all(file.fd.get(), std::string_view(data, size));
}

Error write_output_pieces(OutputFile& file, const std::string_view* pieces, std::size_t count) {
  if (Error error = flush_output(file); error != Error::none) return error;
  return write_all_pieces(file.fd.get(), pieces, count);
}

Error sync_output(OutputFile& file) {
  if (Error error = flush_output(file); error != Error::none) return error;
  // EINVAL: a device such as /dev/null, which has nothing to make durable.
  if (fsync(file.fd.get()) != 0 && errno != EINVAL) return last_error();
  return Error::none;
}

Error close_output(OutputFile& file) {
  if (!file.fd.is_open()) return Error::none;
  Error error = flush_output(file);
  Error closed = file.fd.close();
  return error != Error::none ? error : closed;
}

}  // namespace colvane
