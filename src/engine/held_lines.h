// Lines held back until a later line decides how they are written: the
// comment lines that take the indentation of the next code line
// (<COMMENTNEXT>). They are kept in order, the first few KiB in memory and
// the rest in a spill store, so that a long run of comment lines costs no
// more memory than a short one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/padding.h"
#include "common/spill_store.h"

namespace colvane {

inline constexpr std::size_t kHeldLinesInMemory = 64u << 10;

// Each line a record: its length in eight bytes, its mark (a byte for the
// caller's own use) in one, then its bytes. Records go to `memory` up to `limit` bytes, the rest to the
// store, in order, through a buffer of `limit` bytes each way, so that the
// store is written and read a piece of that size at a time; lines are
// given back in the order they were held, and once all are given back the
// next line held starts afresh. A line given back from memory is its record
// there, which the records after it or the padding after the last one
// follow: it is held once and never copied again.
struct HeldLines {
  std::string memory;          // the records, then kLinePadding bytes
  std::size_t in_memory = 0;   // bytes of records in `memory`
  std::size_t limit = kHeldLinesInMemory;
  std::uint64_t taken = 0;     // bytes of `memory` given back
  std::string to_store;        // records on their way to the store
  std::uint64_t stored = 0;    // bytes written to the store
  std::string from_store;      // bytes read back from the store, from `unread` on
  std::size_t unread = 0;
  std::uint64_t read_back = 0;  // bytes of the store read into `from_store`
  std::size_t count = 0;       // lines held and not given back
  std::int64_t next_line = 0;  // line number of the next one to give back
  std::function<std::unique_ptr<SpillStore>()> make_store;  // none: all in memory
  std::shared_ptr<SpillStore> store;
  bool lost = false;  // a store could not be made, written or read back
  std::string line;   // the line given back last from the store, and its padding
  std::string_view given;  // the line given back last
};

// Whether `a` and `b` hold the same lines in the same way, so that they
// give them back alike (the line given back last aside, which the next one
// replaces). (Field by field: a field added to HeldLines is compared here.)
bool operator==(const HeldLines& a, const HeldLines& b);

// A record's head: the length of its line, as the machine holds a number
// in eight bytes (the records never leave the run), then the mark.
inline constexpr std::size_t kHeldHead = 9;

// hold_line past the fast way: the first of a run, memory to grow, a store.
void hold_line_slowly(HeldLines& held, std::int64_t line_number, std::string_view text,
                      std::uint8_t mark);

// hold_line and hold_padded_line where memory has room for the line and no
// record has gone towards the store (`padded`: copied in whole blocks).
template <bool padded>
[[gnu::always_inline]] inline void hold_line_in_memory(HeldLines& held, std::int64_t line_number,
                                                       std::string_view text, std::uint8_t mark) {
  // (A run that began with nothing stored left nothing to clear when it
  // was given back: the store's fields are only set past the first record
  // that went towards it, which hold_line_slowly clears.)
  const bool first = held.count == 0;
  const std::size_t at = first ? 0 : held.in_memory;
  const std::size_t end = at + kHeldHead + text.size();
  if (held.memory.size() < end + kLinePadding || end > held.limit || held.stored > 0 ||
      !held.to_store.empty()) [[unlikely]] {
    return hold_line_slowly(held, line_number, text, mark);
  }
  if (first) {
    held.taken = 0;
    held.next_line = line_number;
  }
  ++held.count;
  char* to = held.memory.data() + at;
  const std::uint64_t length = text.size();
  std::memcpy(to, &length, 8);
  to[8] = static_cast<char>(mark);
  if constexpr (padded) {
    // (The blocks end within the padding after the line and the memory's
    // after the record.)
    static_assert(kLinePadding >= 32);
    std::size_t done = 0;
    do {
      std::memcpy(to + kHeldHead + done, text.data() + done, 32);
      done += 32;
    } while (done < text.size());
  } else {
    std::memcpy(to + kHeldHead, text.data(), text.size());
  }
  held.in_memory = end;
}

// Holds `text`, the line numbered `line_number`, with a mark byte for the
// caller's own use; the lines of one run of held lines are numbered one
// after another. (Most lines go to memory that has room for them: one
// copy of the head and the line, inline.)
inline void hold_line(HeldLines& held, std::int64_t line_number, std::string_view text,
                      std::uint8_t mark) {
  hold_line_in_memory<false>(held, line_number, text, mark);
}

// hold_line for a padded `text` (common/padding.h).
inline void hold_padded_line(HeldLines& held, std::int64_t line_number, std::string_view text,
                             std::uint8_t mark) {
  hold_line_in_memory<true>(held, line_number, text, mark);
}

// next_held_line for a line that is not in memory: the line is `given`.
void next_stored_line(HeldLines& held, std::int64_t& line_number, std::uint8_t& mark);

// Gives back the next line held, with its number and mark; false when none
// is left.
// `text` (also kept as `given`) stays valid until the next call or the next
// line held, and is followed by kLinePadding bytes. A line that cannot be
// read back from the store comes back empty, its mark 0, and `lost` is set.
inline bool next_held_line(HeldLines& held, std::string_view& text, std::int64_t& line_number,
                           std::uint8_t& mark) {
  if (held.count == 0) return false;
  // (The line's view is written apart from `given`, and not read back from
  // it, so that it stays in registers.)
  if (held.taken >= held.in_memory) [[unlikely]] {
    next_stored_line(held, line_number, mark);
    text = held.given;
    return true;
  }
  --held.count;
  line_number = held.next_line++;
  const char* record = held.memory.data() + held.taken;
  std::uint64_t length = 0;
  std::memcpy(&length, record, 8);
  mark = static_cast<std::uint8_t>(record[8]);
  held.taken += kHeldHead + length;
  const std::string_view given(record + kHeldHead, length);
  held.given = given;
  text = given;
  return true;
}

}  // namespace colvane
