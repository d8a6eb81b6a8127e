// The run-wide stack of open structures and the checks that pair each closer
// with the innermost opener. Outdent-list entry k closes what indent-list
// entry k opens; an outdent entry beyond the indent list pairs with "".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "common/spill_store.h"

#include "control/control_settings.h"
#include "engine/diagnostics.h"

namespace colvane {

struct OpenStructure {
  std::size_t opener = 0;  // position in the indent list (of a sibling: in its group)
  std::int64_t line_number = 0;
  // A sibling level's group (statement engine only); -1: a structure that
  // a closer closes.
  int sibling_group = -1;
  // 0: an opener at a place of the indent list where every style variant
  // has the same one (as always without variants); else one of variant
  // number `variant` - 1's own.
  std::uint32_t variant = 0;
  std::size_t file = 0;  // the run's file it opened in, counted from 0
  friend bool operator==(const OpenStructure&, const OpenStructure&) = default;
};

// Entries moved to the spill store at a time when the stack is deep.
inline constexpr std::size_t kSpillChunk = 16384;

// One stack for the whole run: a structure opened in one file may be closed
// in a later one. Never emptied between files.
//
// A deep stack keeps only its innermost entries in memory: with a way to
// make a spill store, `chunk` older entries at a time go there once twice as
// many are in memory, and come back when the ones in memory are all closed.
// `entries` is empty only when the whole stack is; its back is the innermost
// structure. A copy reads what its original spilled but has no way to make
// a store of its own, so that it never writes over the original's entries;
// a copy of a stack that has spilled nothing makes its own store, as the
// original would.
struct StructureStack {
  std::vector<OpenStructure> entries;  // the innermost ones
  std::size_t file = 0;  // the run's file at hand, which new entries note

  std::size_t spilled = 0;  // the outermost ones, in `store`, chunk by chunk
  std::size_t chunk = kSpillChunk;
  std::function<std::unique_ptr<SpillStore>()> make_store;  // none: all in memory
  std::shared_ptr<SpillStore> store;
  mutable bool lost = false;  // spilled entries could not be read back
  // The spilled chunk last read by place (structure_at), so that a walk
  // down the stack reads the store a chunk at a time; `cached_chunk` is
  // none (-1) when it holds nothing.
  mutable std::vector<OpenStructure> cached;
  mutable std::size_t cached_chunk = static_cast<std::size_t>(-1);

  StructureStack() = default;
  StructureStack(const StructureStack& other);
  StructureStack& operator=(const StructureStack& other);
  StructureStack(StructureStack&&) = default;
  StructureStack& operator=(StructureStack&&) = default;
};

// How many structures are open.
std::size_t structure_depth(const StructureStack& stack);

// Closes every open structure without a word (the next file starts afresh).
void clear_structures(StructureStack& stack);

// The structure at place `i` from the outermost (below structure_depth),
// read back from the spill store when it went there; a stack whose store
// cannot give it back is lost, and an empty structure stands in for it.
OpenStructure structure_at(const StructureStack& stack, std::size_t i);

// Writes `open` over the structure at place `i` (below structure_depth).
void set_structure_at(StructureStack& stack, std::size_t i, const OpenStructure& open);

// Moves the oldest chunk in memory to the store (push_structure's rare way).
void spill_oldest_structures(StructureStack& stack);

// Brings the innermost spilled chunk back into memory, which holds none
// (pop_structure's rare way).
void unspill_innermost_structures(StructureStack& stack);

// Pushes `open`; beyond twice a chunk in memory the oldest go to the store.
// (Inline: the statement engine pushes on every line that opens a level.)
inline void push_structure(StructureStack& stack, const OpenStructure& open) {
  stack.entries.push_back(open);
  if (stack.entries.size() >= 2 * stack.chunk && stack.make_store) spill_oldest_structures(stack);
}

// Pops the innermost structure (there is one); when memory holds no more,
// the innermost chunk comes back from the store.
inline void pop_structure(StructureStack& stack) {
  stack.entries.pop_back();
  if (stack.entries.empty() && stack.spilled > 0) unspill_innermost_structures(stack);
}

// Pushes the structure that indent-list entry `opener` opens at `line_number`.
void open_structure(StructureStack& stack, std::size_t opener, std::int64_t line_number);

// Closes the innermost structure with outdent-list entry `closer`, reporting
// a closer without any open structure ("WEND without WHILE in line  6") or one
// that does not fit the innermost ("Expecting END IF... missing WHILE
// structure in line  2", with the opener's line).
void close_structure(StructureStack& stack, const ControlSettings& settings, std::size_t closer,
                     std::int64_t line_number, Diagnostics& diagnostics);

// The end-of-run report: one message for the innermost open structure, if any,
// naming the closer paired with its opener.
void report_unclosed_structures(const StructureStack& stack, const ControlSettings& settings,
                                Diagnostics& diagnostics);

}  // namespace colvane
