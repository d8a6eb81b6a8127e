// A store of bytes by offset for what memory should not hold: the engine
// writes its overflow there and reads it back. The system's kind lives in
// src/fs; tests use one in memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace colvane {

struct SpillStore {
  virtual ~SpillStore() = default;
  // Writes `size` bytes at `offset`, over what was there; false when it cannot.
  virtual bool write_at(std::uint64_t offset, const void* bytes, std::size_t size) = 0;
  // Reads back `size` bytes written at `offset`; false when it cannot.
  virtual bool read_at(std::uint64_t offset, void* bytes, std::size_t size) = 0;
};

}  // namespace colvane
