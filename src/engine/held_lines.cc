#include "engine/held_lines.h"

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

// Appends a record to the store, making one when there is none yet.
void store_record(HeldLines& held, const char* head, std::string_view text) {
  if (held.lost) return;
  if (!held.store) {
    if (held.make_store) held.store = held.make_store();
    if (!held.store) {
      held.lost = true;
      return;
    }
  }
  if (!held.store->write_at(held.stored, head, kHead) ||
      !held.store->write_at(held.stored + kHead, text.data(), text.size())) {
    held.lost = true;
    return;
  }
  held.stored += kHead + text.size();
}

// Reads the record at `at` of the store into `held.line`; false when it
// cannot.
bool read_record(HeldLines& held, std::uint64_t at, bool& mark, std::size_t& length) {
  char head[kHead];
  if (held.lost || !held.store || !held.store->read_at(at, head, kHead)) return false;
  length = length_of(head);
  mark = head[8] != '\0';
  held.line.resize(length);
  return held.store->read_at(at + kHead, held.line.data(), length);
}

}  // namespace

void hold_line(HeldLines& held, std::int64_t line_number, std::string_view text, bool mark) {
  if (held.count == 0) {
    held.memory.clear();
    held.stored = 0;
    held.taken = 0;
    held.next_line = line_number;
  }
  ++held.count;
  char head[kHead];
  put_head(head, text.size(), mark);
  // Once a record has gone to the store, all later ones follow it there,
  // so that the order is the memory's records, then the store's. Without
  // a way to make a store, all stay in memory.
  const bool fits = held.stored == 0 && (!held.make_store ||
                                         held.memory.size() + kHead + text.size() <= held.limit);
  if (fits) {
    held.memory.append(head, kHead);
    held.memory.append(text);
  } else {
    store_record(held, head, text);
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
    std::size_t length = 0;
    if (read_record(held, held.taken - held.memory.size(), mark, length)) {
      held.taken += kHead + length;
    } else {
      held.lost = true;
      held.line.clear();
    }
  }
  const std::size_t size = held.line.size();
  held.line.append(kLinePadding, '\0');
  text = std::string_view(held.line.data(), size);
  return true;
}

}  // namespace colvane
