// The block path of the line pipeline against the line engine: the bytes
// before the first 0x1F are the control file, the next byte sets the block
// size (1 to 256 bytes), the segment size and the length past which a line
// streams, the rest is the input. The input goes once through indent_line,
// line by line as the reading rules cut it, and once through prepare_block
// and sequence_block over blocks of that size; the written bytes, the
// diagnostics with their lines and the state left must be the same.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/line_buffer.h"
#include "control/control_loader.h"
#include "engine/line_blocks.h"
#include "fuzz_support.h"

namespace {

constexpr std::int64_t kWidthLimit = 1 << 16;

struct Outcome {
  std::string bytes;
  std::vector<std::string> diagnostics;
  std::int64_t lines = 0;
  std::int64_t width = 0;
  std::size_t depth = 0;
  bool operator==(const Outcome&) const = default;
};

void note(Outcome& outcome, std::int64_t line, const colvane::Diagnostic& diagnostic) {
  outcome.diagnostics.push_back(std::to_string(line) + (diagnostic.line_end_first ? "+" : " ") +
                                diagnostic.text);
}

Outcome line_by_line(const colvane::ControlSettings& settings, std::string_view input) {
  Outcome outcome;
  colvane::IndentState state;
  colvane::StructureStack stack;
  colvane::Diagnostics diagnostics;
  for (const std::string& line : fuzz::reference_reading(input).lines) {
    colvane::IndentedLine out = colvane::indent_line(state, settings, stack, diagnostics, line);
    for (const colvane::Diagnostic& d : diagnostics.pending) note(outcome, state.line_number, d);
    diagnostics.pending.clear();
    outcome.bytes.append(out.blanks, ' ');
    outcome.bytes.append(out.text);
    outcome.bytes += "\r\n";
  }
  outcome.lines = state.line_number;
  outcome.width = state.indent_width;
  outcome.depth = stack.entries.size();
  return outcome;
}

Outcome in_blocks(const colvane::ControlSettings& settings, std::string_view input,
                  std::size_t block_size, std::size_t segment_bytes,
                  std::size_t long_line_bytes) {
  Outcome outcome;
  colvane::IndentState state;
  state.padded_lines = true;
  colvane::StructureStack stack;
  colvane::LineCarry carry;
  carry.long_line_bytes = long_line_bytes;
  for (std::size_t at = 0;; at += block_size) {
    colvane::Block block;
    std::size_t from = std::min(at, input.size());
    block.size = std::min(block_size, input.size() - from);
    block.end_of_file = block.size == 0;
    block.bytes.assign(block.size + colvane::kBlockPadding, '\x7f');
    std::memcpy(block.bytes.data(), input.data() + from, block.size);
    colvane::prepare_block(settings, block, at % 2 == 0);
    colvane::sequence_block(settings, state, stack, carry, block, segment_bytes);
    for (std::size_t i = 0; i < block.diagnostics.marks.size(); ++i) {
      note(outcome, block.diagnostics.marks[i].line_number,
           colvane::diagnostic_at(block.diagnostics, i));
    }
    for (const colvane::Segment& segment : block.segments) {
      if (segment.head) {
        outcome.bytes.append(segment.bytes.data(), segment.size);
        continue;
      }
      std::vector<char> out(segment.size + colvane::kSegmentSlack, '\x7f');
      colvane::build_segment(settings, block, segment, out.data());
      outcome.bytes.append(out.data(), segment.size);
    }
    if (colvane::block_ends_stream(block)) break;
  }
  outcome.lines = state.line_number;
  outcome.width = state.indent_width;
  outcome.depth = stack.entries.size();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t cut = all.find('\x1f');
  if (cut == std::string_view::npos || cut + 1 >= all.size()) return 0;
  colvane::ControlSettings settings;
  if (!colvane::parse_control_text(all.substr(0, cut), settings).ok()) return 0;
  if (!colvane::blocks_fit(settings)) return 0;
  if (settings.indent_step * static_cast<std::int64_t>(all.size()) > kWidthLimit) return 0;
  auto shape = static_cast<unsigned char>(all[cut + 1]);
  std::string_view input = all.substr(cut + 2);
  // The pipeline takes only files whose start reads as CR text without a
  // byte-order mark; the others go through the line loop.
  if (!colvane::plain_cr_start(input, true)) return 0;
  Outcome expected = line_by_line(settings, input);
  Outcome got = in_blocks(settings, input, 1 + shape, 1 + (shape * 7) % 300,
                          shape % 3 == 0 ? 64 * 1024 : shape % 37);
  FUZZ_CHECK(got == expected);
  return 0;
}
