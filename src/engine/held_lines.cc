#include "engine/held_lines.h"

#include <algorithm>

#include "common/padding.h"

namespace colvane {

namespace {

constexpr std::size_t kHead = 9;  // the length in eight bytes, then the mark

void put_head(char* to, std::size_t length, bool mark) {
  for (int i = 0; i < 8; ++i) to[i] = static_cast<char>((std::uint64_t{length} >> (8 * i)) & 0xFF);
  to[8] = mark ? '\1' : '\0';
}

std::size_t length_of(const char* head) {
  std::size_t length = 0;
  for (int i = 0; i < 8; ++i) {
    length |= static_cast<std::size_t>(static_cast<unsigned char>(head[i])) << (8 * i);
  }
  return length;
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

void hold_line(HeldLines& held, std::int64_t line_number, std::string_view text, bool mark) {
  if (held.count == 0) {
    held.memory.clear();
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
  if (!spilling && (!held.make_store || held.memory.size() + kHead + text.size() <= held.limit)) {
    held.memory.append(head, kHead);
    held.memory.append(text);
  } else {
    send_to_store(held, std::string_view(head, kHead));
    send_to_store(held, text);
  }
}

bool next_held_line(HeldLines& held, std::string_view& text, std::int64_t& line_number,
                    bool& mark) {
  if (held.count == 0) return false;
  --held.count;
  line_number = held.next_line++;
  held.line.clear();
  mark = false;
  if (held.taken < held.memory.size()) {
    const char* record = held.memory.data() + held.taken;
    const std::size_t length = length_of(record);
    mark = record[8] != '\0';
    held.line.assign(record + kHead, length);
    held.taken += kHead + length;
  } else {
    flush_to_store(held);
    char head[kHead];
    bool read = read_from_store(held, head, kHead);
    if (read) {
      mark = head[8] != '\0';
      held.line.resize(length_of(head));
      read = read_from_store(held, held.line.data(), held.line.size());
    }
    if (!read) {
      held.lost = true;
      held.line.clear();
      mark = false;
    }
  }
  const std::size_t size = held.line.size();
  held.line.append(kLinePadding, '\0');
  text = std::string_view(held.line.data(), size);
  return true;
}

}  // namespace colvane
