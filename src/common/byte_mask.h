// Which of 64 bytes equal a given byte, as a bit mask: the vector version
// that the line-end searches use, and the plain loop it is checked against.
// Inline, because the searches call it once for every 64 bytes of a file.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace colvane {

// Bit i set when byte i of the 64 at `text` is `wanted`, a byte at a time.
inline std::uint64_t byte_mask_scalar(const char* text, char wanted) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 64; ++i) {
    if (text[i] == wanted) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

// The same, with SSE2 where the build has it.
inline std::uint64_t byte_mask(const char* text, char wanted) {
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(wanted);
  std::uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16 * part));
    auto found = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, pattern)));
    bits |= static_cast<std::uint64_t>(found) << (16 * part);
  }
  return bits;
#else
  return byte_mask_scalar(text, wanted);
#endif
}

}  // namespace colvane
