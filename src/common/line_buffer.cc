#include "common/line_buffer.h"

#include <algorithm>
#include <cstring>

namespace colvane {

char* read_space(LineBuffer& buffer, std::size_t& room) {
  if (buffer.begin > 0 && buffer.data.size() - buffer.end < kReadBlock) {
    std::size_t kept = buffer.end - buffer.begin;
    std::memmove(buffer.data.data(), buffer.data.data() + buffer.begin, kept);
    buffer.scan -= buffer.begin;
    buffer.end = kept;
    buffer.begin = 0;
  }
  if (buffer.data.size() - buffer.end < kReadBlock) {
    buffer.data.resize(std::max(buffer.data.size() * 2, buffer.end + 2 * kReadBlock));
  }
  room = buffer.data.size() - buffer.end;
  return buffer.data.data() + buffer.end;
}

void commit(LineBuffer& buffer, std::size_t count) {
  if (buffer.at_end) return;
  char* start = buffer.data.data() + buffer.end;
  if (void* eof = std::memchr(start, 26, count)) {
    count = static_cast<std::size_t>(static_cast<char*>(eof) - start);
    buffer.at_end = true;
  }
  char* nul = static_cast<char*>(std::memchr(start, 0, count));
  if (nul != nullptr) {
    char* out = nul;
    for (char* in = nul; in != start + count; ++in) {
      if (*in != 0) *out++ = *in;
    }
    count = static_cast<std::size_t>(out - start);
  }
  buffer.end += count;
}

bool next_line(LineBuffer& buffer, std::string_view& line) {
  char* data = buffer.data.data();
  if (buffer.skip_lf) {
    if (buffer.begin == buffer.end) return false;
    if (data[buffer.begin] == '\n') ++buffer.begin;
    buffer.skip_lf = false;
  }
  std::size_t from = std::max(buffer.scan, buffer.begin);
  while (from < buffer.end) {
    auto* cr = static_cast<char*>(std::memchr(data + from, '\r', buffer.end - from));
    if (cr == nullptr) break;
    std::size_t at = static_cast<std::size_t>(cr - data);
    if (at > buffer.begin && data[at - 1] == '\n') {  // a CR after a lone LF is text
      from = at + 1;
      continue;
    }
    line = std::string_view(data + buffer.begin, at - buffer.begin);
    buffer.begin = at + 1;
    if (buffer.begin < buffer.end) {
      if (data[buffer.begin] == '\n') ++buffer.begin;
    } else {
      buffer.skip_lf = !buffer.at_end;
    }
    buffer.scan = buffer.begin;
    return true;
  }
  buffer.scan = buffer.end;
  if (buffer.at_end && buffer.begin < buffer.end) {
    line = std::string_view(data + buffer.begin, buffer.end - buffer.begin);
    buffer.begin = buffer.scan = buffer.end;
    return true;
  }
  return false;
}

}  // namespace colvane
