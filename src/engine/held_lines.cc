#include "engine/held_lines.h"

#include <algorithm>
#include <cstring>

#include "common/padding.h"

namespace colvane {

namespace {

constexpr std::size_t kHead = kHeldHead;

void put_head(char* to, std::size_t length, std::uint8_t mark) {
  const std::uint64_t bytes = length;
  std::memcpy(to, &bytes, 8);
  to[8] = static_cast<char>(mark);
}

std::size_t length_of(const char* head) {
  std::uint64_t length = 0;
  std::memcpy(&length, head, 8);
  return static_cast<std::size_t>(length);
}

// Writes what waits for the store, making one when there is none yet.
void flush_to_store(HeldLines& held) {
  if (held.to_store.empty() || held.lost) return;
  if (!held.store && held.make_store) held.store = held.make_store();
  if (!held.store || !held.store->write_at(held.stored, held.to_store.data(), held.to_store.size())) {
    held.lost = true;
    return;
  }
  held.stored += held.to_store.size();
  held.to_store.clear();
}

void send_to_store(HeldLines& held, std::string_view bytes) {
  held.to_store.append(bytes);
  if (held.to_store.size() >= held.limit) flush_to_store(held);
}

// Reads the next `size` bytes of the store's records into `to`; false when
// they cannot be read.
bool read_from_store(HeldLines& held, char* to, std::size_t size) {
  while (size > 0) {
    if (held.unread == held.from_store.size()) {
      const std::uint64_t left = held.stored - held.read_back;
      const auto piece = static_cast<std::size_t>(
          std::min<std::uint64_t>(left, std::max<std::size_t>(held.limit, kHead)));
      if (piece == 0 || held.lost || !held.store) return false;
      held.from_store.resize(piece);
      if (!held.store->read_at(held.read_back, held.from_store.data(), piece)) return false;
      held.read_back += piece;
      held.unread = 0;
    }
    const std::size_t n = std::min(size, held.from_store.size() - held.unread);
    std::copy_n(held.from_store.data() + held.unread, n, to);
    held.unread += n;
    to += n;
    size -= n;
  }
  return true;
}

}  // namespace

void hold_line_slowly(HeldLines& held, std::int64_t line_number, std::string_view text,
                      std::uint8_t mark) {
  if (held.count == 0) {
    // (The memory keeps its size: a run of lines costs no allocation and
    // no clearing once one as long has been held.)
    held.in_memory = 0;
    held.taken = 0;
    held.to_store.clear();
    held.stored = 0;
    held.from_store.clear();
    held.unread = 0;
    held.read_back = 0;
    held.next_line = line_number;
  }
  ++held.count;
  char head[kHead];
  put_head(head, text.size(), mark);
  // Once a record has gone towards the store, all later ones follow it
  // there, so that the order is the memory's records, then the store's.
  // Without a way to make a store, all stay in memory.
  const bool spilling = held.stored > 0 || !held.to_store.empty();
  const std::size_t end = held.in_memory + kHead + text.size();
  if (!spilling && (!held.make_store || end <= held.limit)) {
    if (held.memory.size() < end + kLinePadding) {
      // Grown by half again at least, within the limit where the rest may
      // go to a store.
      const std::size_t more = held.memory.size() + held.memory.size() / 2;
      const std::size_t most = held.make_store ? held.limit : more;
      held.memory.resize(std::max(end, std::min(more, most)) + kLinePadding);
    }
    std::copy_n(head, kHead, held.memory.data() + held.in_memory);
    std::copy_n(text.data(), text.size(), held.memory.data() + held.in_memory + kHead);
    held.in_memory = end;
  } else {
    send_to_store(held, std::string_view(head, kHead));
    send_to_store(held, text);
  }
}

bool operator==(const HeldLines& a, const HeldLines& b) {
  return a.count == b.count && a.next_line == b.next_line && a.limit == b.limit &&
         a.lost == b.lost && a.in_memory == b.in_memory && a.taken == b.taken &&
         a.stored == b.stored && a.unread == b.unread && a.read_back == b.read_back &&
         a.store == b.store && a.to_store == b.to_store && a.from_store == b.from_store &&
         std::string_view(a.memory).substr(0, a.in_memory) ==
             std::string_view(b.memory).substr(0, b.in_memory);
}

void next_stored_line(HeldLines& held, std::int64_t& line_number, std::uint8_t& mark) {
  --held.count;
  line_number = held.next_line++;
  mark = 0;
  held.line.clear();
  flush_to_store(held);
  char head[kHead];
  bool read = read_from_store(held, head, kHead);
  if (read) {
    mark = static_cast<std::uint8_t>(head[8]);
    held.line.resize(length_of(head));
    read = read_from_store(held, held.line.data(), held.line.size());
  }
  if (!read) {
    held.lost = true;
    held.line.clear();
    mark = 0;
  }
  const std::size_t size = held.line.size();
  held.line.append(kLinePadding, '\0');
  held.given = std::string_view(held.line.data(), size);
}

}  // namespace colvane
