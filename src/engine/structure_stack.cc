/*
 * Keeps the stack of open structures, innermost last, and turns closers that do not match and
 * structures left open into diagnostics. The outermost entries may lie in a store, moved there and
 * back in blocks of `chunk`, while the rest stay in `entries`; `spilled` counts the stored ones,
 * so entry i is in memory exactly when i >= `spilled`. Spilled entries are read through a cache of
 * one chunk. A failed read, or a failed write to a spilled entry, sets `lost` instead of stopping
 * the caller.
 */
#include "engine/structure_stack.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/number_format.h"
#include "engine/statement_engine.h"

namespace colvane {

namespace {

// The indent and outdent lists pair by position and may differ in length, so a missing partner
// becomes empty text. The view points into `list`, which must outlive it.
std::string_view entry_or_empty(const KeywordList& list, std::size_t position) {
  return position < list.entries.size() ? std::string_view(list.entries[position])
                                        : std::string_view();
}

std::string expecting(std::string_view closer, std::string_view opener, std::int64_t line) {
  std::string text = "Expecting ";
  text += closer;
  text += "... missing ";
  text += opener;
  text += " structure in line ";
  text += format_number(line);
  return text;
}

// The outdent entry paired with the first indent entry of the same text as
// `opener`, so that two openers spelt alike name the same closer.
std::string_view closer_for(const ControlSettings& settings, std::size_t opener) {
  const std::vector<std::string>& openers = settings.lists[ListKind::indent].entries;
  for (std::size_t k = 0; k < openers.size(); ++k) {
    if (openers[k] == openers[opener]) {
      return entry_or_empty(settings.lists[ListKind::outdent], k);
    }
  }
  return {};
}

}  // namespace

// The outermost `chunk` entries in memory go; the store is made at the
// first time, and where none can be made or written, they stay.
void spill_oldest_structures(StructureStack& stack) {
  if (!stack.store) {
    stack.store = stack.make_store();
    if (!stack.store) {
      stack.make_store = nullptr;
      return;
    }
  }
  stack.cached_chunk = static_cast<std::size_t>(-1);  // its place is written over
  const std::size_t bytes = stack.chunk * sizeof(OpenStructure);
  // With a chunk of 4 and 8 spilled, entries 8 to 11 go to offset 8 * sizeof(OpenStructure). They
  // leave memory only after the write succeeds, so a failure loses nothing.
  if (!stack.store->write_at(std::uint64_t{stack.spilled} * sizeof(OpenStructure),
                             stack.entries.data(), bytes)) {
    stack.make_store = nullptr;  // a full disk: memory it is
    return;
  }
  stack.entries.erase(stack.entries.begin(),
                      stack.entries.begin() + static_cast<std::ptrdiff_t>(stack.chunk));
  stack.spilled += stack.chunk;
}

// Where the chunk cannot be read, the spilled entries are lost and the
// stack says so.
void unspill_innermost_structures(StructureStack& stack) {
  // The chunk read replaces whatever `entries` holds, so this needs an empty `entries` and at
  // least one spilled chunk. With a chunk of 4, 8 spilled become 4, and entries 4 to 7 return.
  stack.spilled -= stack.chunk;
  stack.entries.resize(stack.chunk);
  if (!stack.store->read_at(std::uint64_t{stack.spilled} * sizeof(OpenStructure),
                            stack.entries.data(), stack.chunk * sizeof(OpenStructure))) {
    stack.entries.clear();
    stack.spilled = 0;
    stack.lost = true;
  }
}

OpenStructure structure_at(const StructureStack& stack, std::size_t i) {
  if (i >= stack.spilled) return stack.entries[i - stack.spilled];
  // With a chunk of 4 and 12 spilled, entry 9 is place 1 of chunk 2.
  const std::size_t chunk = i / stack.chunk;
  if (stack.cached_chunk != chunk) {
    stack.cached.resize(stack.chunk);
    if (!stack.store->read_at(std::uint64_t{chunk} * stack.chunk * sizeof(OpenStructure),
                              stack.cached.data(), stack.chunk * sizeof(OpenStructure))) {
      // The failed read may have overwritten part of the buffer, so it no longer counts as any
      // chunk.
      stack.cached_chunk = static_cast<std::size_t>(-1);
      stack.lost = true;
      return OpenStructure{};
    }
    stack.cached_chunk = chunk;
  }
  return stack.cached[i % stack.chunk];
}

void set_structure_at(StructureStack& stack, std::size_t i, const OpenStructure& open) {
  if (i >= stack.spilled) {
    stack.entries[i - stack.spilled] = open;
  } else if (!stack.store->write_at(std::uint64_t{i} * sizeof(OpenStructure), &open,
                                    sizeof open)) {
    stack.lost = true;
  } else if (stack.cached_chunk == i / stack.chunk) {
    // The cached copy follows the store, or structure_at would go on returning the old entry.
    stack.cached[i % stack.chunk] = open;
  }
}

// A copy of a stack with nothing spilled takes the maker and no store, so it can make its own.
// Otherwise it takes the store its entries lie in, and no maker. The cache is not copied.
StructureStack::StructureStack(const StructureStack& other)
    : entries(other.entries),
      file(other.file),
      spilled(other.spilled),
      chunk(other.chunk),
      make_store(other.spilled == 0 ? other.make_store : nullptr),
      store(other.spilled == 0 ? nullptr : other.store),
      lost(other.lost) {}

StructureStack& StructureStack::operator=(const StructureStack& other) {
  if (this != &other) *this = StructureStack(other);
  return *this;
}

std::size_t structure_depth(const StructureStack& stack) {
  return stack.spilled + stack.entries.size();
}

// The store stays for later use. The cache needs no reset: nothing reads it while `spilled` is 0,
// and the next spill invalidates it.
void clear_structures(StructureStack& stack) {
  stack.entries.clear();
  stack.spilled = 0;
}

void open_structure(StructureStack& stack, std::size_t opener, std::int64_t line_number) {
  push_structure(stack, OpenStructure{opener, line_number, -1, 0, stack.file});
}

void close_structure(StructureStack& stack, const ControlSettings& settings, std::size_t closer,
                     std::int64_t line_number, Diagnostics& diagnostics) {
  std::string_view closer_text = entry_or_empty(settings.lists[ListKind::outdent], closer);
  std::string_view paired_opener = entry_or_empty(settings.lists[ListKind::indent], closer);
  if (stack.entries.empty()) {
    std::string text(closer_text);
    text += " without ";
    text += paired_opener;
    text += " in line ";
    text += format_number(line_number);
    report_diagnostic(diagnostics, std::move(text), true, line_number);
    return;
  }
  const OpenStructure& innermost = stack.entries.back();
  const std::string& opener_text = settings.lists[ListKind::indent].entries[innermost.opener];
  // Texts are compared, not positions, so where an opener is listed twice, either of its closers
  // fits.
  if (opener_text != paired_opener) {
    report_diagnostic(diagnostics, expecting(closer_text, opener_text, innermost.line_number), true,
                      line_number);
  }
  // A closer that does not match still takes the innermost structure off. This comes last because
  // `innermost` refers into `entries`.
  pop_structure(stack);
}

void report_unclosed_structures(const StructureStack& stack, const ControlSettings& settings,
                                Diagnostics& diagnostics) {
  if (uses_capabilities(settings)) return report_unclosed_statements(stack, settings, diagnostics);
  // Only the innermost open structure is reported, under the line that opened it.
  if (stack.entries.empty()) return;
  const OpenStructure& innermost = stack.entries.back();
  report_diagnostic(
      diagnostics,
      expecting(closer_for(settings, innermost.opener),
                settings.lists[ListKind::indent].entries[innermost.opener], innermost.line_number),
      false, innermost.line_number);
}

}  // namespace colvane
