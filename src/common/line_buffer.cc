#include "common/line_buffer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "common/byte_mask.h"

namespace colvane {

namespace {

// How far one look for line ends goes: far enough for many lines, near
// enough that their bytes are still in the cache when they are taken.
constexpr std::size_t kFindSpan = 4096;

#if defined(__SSE2__)

// The bit count without a call: the plain x86-64 instruction set has no
// instruction for it.
int bit_count(std::uint64_t bits) {
  bits = bits - ((bits >> 1) & 0x5555555555555555ULL);
  bits = (bits & 0x3333333333333333ULL) + ((bits >> 2) & 0x3333333333333333ULL);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<int>((bits * 0x0101010101010101ULL) >> 56);
}

// Appends the positions of the line ends in [from, limit) to `ends`,
// 64 bytes at a time, while there is room for a whole block's worth; returns
// where it stopped. Most blocks hold one or two line ends, so four positions
// are written whatever the count, and only a block of more takes a loop.
std::size_t find_in_blocks(const char* data, std::size_t from, std::size_t limit,
                           LineBuffer& buffer) {
  constexpr std::uint64_t kTopBit = std::uint64_t{1} << 63;
  std::size_t count = buffer.ends_count;
  const char line_end = buffer.line_end;
  for (; from + 64 <= limit && count + 64 <= kEndsAhead; from += 64) {
    std::uint64_t bits = byte_mask(data + from, line_end);
    int found = bit_count(bits);
    std::size_t* out = buffer.ends.data() + count;
    for (int i = 0; i < 4; ++i) {
      // The top bit keeps the count defined, and free of a branch, once the
      // block's bits run out; those positions are never used.
      out[i] = from + static_cast<std::size_t>(std::countr_zero(bits | kTopBit));
      bits &= bits - 1;
    }
    for (int i = 4; i < found; ++i) {
      out[i] = from + static_cast<std::size_t>(std::countr_zero(bits));
      bits &= bits - 1;
    }
    count += static_cast<std::size_t>(found);
  }
  buffer.ends_count = count;
  return from;
}

#else

std::size_t find_in_blocks(const char*, std::size_t from, std::size_t, LineBuffer&) {
  return from;
}

#endif

// Settles the line ends from the start of the text, which is all there now:
// kDecideSpan bytes of it, or the whole of a shorter text. Nothing has been
// handed out yet, and no line end found, as none was looked for but
// carriage returns and the text has none unless it is a CR file.
void decide(LineBuffer& buffer) {
  std::string_view start(buffer.data.data(), std::min(buffer.end, kDecideSpan));
  buffer.decided = true;
  buffer.lf_file = lf_file_start(start);
  if (buffer.lf_file) {
    buffer.line_end = '\n';
    buffer.follower = '\0';
    buffer.write_end = kLfEnd;
    buffer.scan = 0;
    buffer.next_end = buffer.ends_count = 0;
  }
  if (start.starts_with(kUtf8Bom)) {
    buffer.bom = true;
    buffer.begin = kUtf8Bom.size();
    buffer.bom_line = buffer.at_end && buffer.end == kUtf8Bom.size();
  }
}

// Decides once the start of the text is there, or sooner for a CR file: the
// first carriage return in it settles that. `from` is where the bytes just
// committed begin.
void decide_when_known(LineBuffer& buffer, std::size_t from) {
  if (buffer.decided) return;
  std::size_t limit = std::min(buffer.end, kDecideSpan);
  bool cr = from < limit && std::memchr(buffer.data.data() + from, '\r', limit - from) != nullptr;
  if (cr || buffer.at_end || buffer.end >= kDecideSpan) decide(buffer);
}

}  // namespace

bool plain_cr_start(std::string_view raw, bool whole) {
  std::size_t cut = raw.find('\x1a');
  whole = whole || cut != std::string_view::npos;
  std::string text;
  for (char c : raw.substr(0, cut)) {
    if (c != 0) text += c;
    if (text.size() == kDecideSpan) break;
  }
  if (text.size() < kDecideSpan && !whole) return false;
  return !lf_file_start(text) && !text.starts_with(kUtf8Bom);
}

void start_stream(LineBuffer& buffer) {
  std::vector<char> kept = std::move(buffer.data);
  buffer = LineBuffer{};
  buffer.data = std::move(kept);
}

char* read_space(LineBuffer& buffer, std::size_t& room) {
  if (buffer.begin > 0 && buffer.data.size() - buffer.end < kReadBlock + kLinePadding) {
    std::size_t shift = buffer.begin;
    std::memmove(buffer.data.data(), buffer.data.data() + shift, buffer.end - shift);
    buffer.scan = buffer.scan > shift ? buffer.scan - shift : 0;
    for (std::size_t i = buffer.next_end; i < buffer.ends_count; ++i) buffer.ends[i] -= shift;
    buffer.end -= shift;
    buffer.begin = 0;
  }
  if (buffer.data.size() - buffer.end < kReadBlock + kLinePadding) {
    buffer.data.resize(
        std::max(buffer.data.size() * 2, buffer.end + 2 * kReadBlock + kLinePadding));
  }
  room = buffer.data.size() - buffer.end - kLinePadding;
  return buffer.data.data() + buffer.end;
}

void commit(LineBuffer& buffer, std::size_t count) {
  if (buffer.at_end) return;
  char* start = buffer.data.data() + buffer.end;
  if (void* eof = std::memchr(start, 26, count)) {
    std::size_t text = static_cast<std::size_t>(static_cast<char*>(eof) - start);
    buffer.ctrl_z = true;
    buffer.tail_begin = buffer.end + text;
    buffer.tail_end = buffer.end + count;
    count = text;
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
  std::size_t from = buffer.end;
  buffer.end += count;
  decide_when_known(buffer, from);
}

void mark_end(LineBuffer& buffer) {
  buffer.at_end = true;
  if (!buffer.decided) decide(buffer);
}

bool find_line_ends(LineBuffer& buffer) {
  buffer.next_end = buffer.ends_count = 0;
  const char* data = buffer.data.data();
  std::size_t from = std::max(buffer.scan, buffer.begin);
  while (from < buffer.end) {
    std::size_t limit = std::min(buffer.end, from + kFindSpan);
    from = find_in_blocks(data, from, limit, buffer);
    // The rest of the span, shorter than a block (or all of it without the
    // block search), a line end at a time.
    while (from < limit && buffer.ends_count < kEndsAhead) {
      const void* cr = std::memchr(data + from, buffer.line_end, limit - from);
      if (cr == nullptr) {
        from = limit;
        break;
      }
      std::size_t at = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
      buffer.ends[buffer.ends_count++] = at;
      from = at + 1;
    }
    buffer.scan = from;
    if (buffer.ends_count > 0) return true;
  }
  buffer.scan = std::max(buffer.scan, buffer.end);
  return false;
}

bool next_line_at_end(LineBuffer& buffer, std::string_view& line) {
  if (!buffer.at_end) return false;
  if (buffer.begin < buffer.end || buffer.bom_line) {
    line = std::string_view(buffer.data.data() + buffer.begin, buffer.end - buffer.begin);
    buffer.begin = buffer.scan = buffer.end;
    buffer.bom_line = false;
    if (buffer.lf_file) buffer.write_end = kNoEnd;
    return true;
  }
  return false;
}

std::string_view take_tail(LineBuffer& buffer) {
  std::string_view tail(buffer.data.data() + buffer.tail_begin,
                        buffer.tail_end - buffer.tail_begin);
  buffer.tail_begin = buffer.tail_end;
  return tail;
}

TailPiece tail_piece(CtrlZTail& tail, std::string_view block) {
  if (tail.kept) return {};
  if (block.find_first_not_of('\x1a') == std::string_view::npos) {
    tail.held += block.size();
    return {0, block.size()};
  }
  tail.kept = true;
  return {std::exchange(tail.held, 0), 0};
}

}  // namespace colvane
