// The line engine over blocks of a file's bytes, as the parallel pipeline
// runs it: the per-block work that needs no state (prepare_block,
// build_segment, any block in any order), and the in-order step that carries
// the lines straddling blocks, the state machine, the structure stack and the
// diagnostics (sequence_block, blocks in file order). Together they give the
// bytes, diagnostics and line numbers that indent_line gives over the lines
// as LineBuffer cuts them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_settings.h"
#include "engine/diagnostics.h"
#include "engine/indent_engine.h"
#include "engine/structure_stack.h"

namespace colvane {

// One line that lies wholly in its block. Offsets are into Block::bytes.
struct BlockLine {
  std::uint32_t begin = 0;     // its first byte
  std::uint32_t trimmed = 0;   // the first byte after its leading blanks
  std::uint32_t end = 0;       // its line end, the CR
  std::uint32_t facts = 0;     // keyword matches and flags, see line_blocks.cc
  std::uint32_t original = 0;  // where Block::originals keeps its text unconverted
  std::uint32_t text_before = 0;  // text bytes (without blanks) of the block's lines before it
  std::int32_t shift = 0;  // in a summed block: its width less the width at the block's start
};

// What the in-order step must still do for a summed block's lines, in line
// order: a closer that closes a structure opened before the block, a
// closer that does not fit the opener it closes in the block, a line whose
// quotes do not balance.
struct BlockEvent {
  enum Kind : std::uint8_t { close_earlier, close_other, quotes };
  Kind kind = close_earlier;
  std::uint32_t line = 0;         // in Block::lines
  std::uint32_t closer = 0;       // outdent position
  std::uint32_t opener = 0;       // close_other: the indent position it closes
  std::uint32_t opener_line = 0;  // close_other: the line of that opener
};

// A block whose lines need no in-order step one by one: none turns
// indentation off or on or moves a comment line out, so that from an
// active start each line's width is the start's plus a shift the block
// knows alone, and the structures its lines open and close pair up within
// it but for a few.
struct BlockSum {
  bool on = false;
  std::int64_t shift = 0;  // the width after the last line, less the start's
  std::int32_t lowest = 0, highest = 0;  // of the lines' shifts
  std::int64_t shifts = 0;               // their sum
  bool in_out_last = false;  // the last line has an in-out match
  std::vector<BlockEvent> events;
  // Openers left open at the end, outermost first: indent position, line.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> opened;
};

// The width of a line that sequence_block took on its own (a line with a
// keyword, say), and the width of the lines after it up to the next such
// line: only at these lines can the width change.
struct WidthMark {
  std::uint32_t line = 0;    // in Block::lines
  std::uint32_t blanks = 0;  // to write it with
  std::uint32_t after = 0;   // to write the lines after it with
};

// The diagnostics raised on a block's lines, in line order: their texts one
// after the other in one string, which costs a block of many diagnostics
// far less than a string each.
struct BlockDiagnostics {
  struct Mark {
    std::int64_t line_number = 0;  // the line it was raised on
    std::uint32_t end = 0;         // of its text in `texts`
    bool line_end_first = false;
  };
  // Chunked, not one string: a block of many diagnostics never copies them
  // to grow, and what it gives back fits the next block's.
  std::deque<char> texts;
  std::deque<Mark> marks;
};

// The diagnostic `i` of `diagnostics`, shown at the line it was raised on.
Diagnostic diagnostic_at(const BlockDiagnostics& diagnostics, std::size_t i);

// The memory that `diagnostics` holds.
inline std::size_t held_bytes(const BlockDiagnostics& diagnostics) {
  return diagnostics.texts.size() + diagnostics.marks.size() * sizeof(BlockDiagnostics::Mark);
}

// A run of lines whose output is built in one piece: the lines straddling
// into the block (built by sequence_block into `bytes`) or lines
// [first, last) of Block::lines (built by build_segment).
struct Segment {
  bool head = false;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint32_t width = 0;  // the blanks of its lines before its first width mark
  std::uint32_t mark = 0;   // its first mark in Block::widths
  bool summed = false;      // the widths are rather `start` plus the lines' shifts
  std::int64_t start = 0;
  std::int64_t last_line_number = 0;  // the number of its last line; 0: none
  std::size_t size = 0;               // its output bytes
  std::vector<char> bytes;            // head segments only
};

// Room build_segment needs past a segment's `size`.
inline constexpr std::size_t kSegmentSlack = 128;

struct Block {
  // The bytes as read: kBlockPadding readable bytes follow `size` of them.
  std::vector<char> bytes;
  std::size_t size = 0;
  bool end_of_file = false;  // read returned nothing: no bytes, the stream ends
  std::uint64_t offset = 0;  // of its first byte in the file

  // Set by prepare_block.
  bool ctrl_z = false;           // the stream ends in this block, at `size`
  std::size_t ctrl_z_at = 0;     // where its Ctrl-Z was among the bytes as read
  bool anchored = false;         // a certain line end was found
  std::size_t head_end = 0;      // [0, head_end): bytes of lines begun earlier
  std::size_t tail_begin = 0;    // [tail_begin, size): a line that ends later
  bool ends_at_cr = false;       // the last line end is the block's last byte
  std::vector<BlockLine> lines;  // the lines between head and tail
  std::uint32_t text_bytes = 0;  // of those lines' texts, without blanks
  // The lines that sequence_block takes on its own, by their facts: every
  // other line keeps the width of the line before it.
  std::vector<std::uint32_t> keyed;
  BlockSum sum;
  std::vector<char> originals;   // case conversion on: texts kept unconverted

  // Set by sequence_block.
  BlockDiagnostics diagnostics;
  std::vector<Segment> segments;            // in line order
  std::vector<WidthMark> widths;            // in line order
};

// Bytes past a block's `size` that are always there to read: the lines of a
// block are padded lines (common/padding.h).
inline constexpr std::size_t kBlockPadding = kLinePadding;

// The most lines a block records; the lines after them are treated as
// lines that straddle, so that a block of short lines stays small (each
// line's records take some 50 bytes, all the slots' blocks together some
// 1 MiB at most). Lines of program text are longer than the 40 bytes or so
// that a block of the pipeline holds for each.
inline constexpr std::size_t kMaxBlockLines = 2048;

// What the in-order step carries from one block to the next: the start of a
// line that ends in a later block, and whether a LF at the next block's start
// belongs to a line end.
//
// A line longer than `long_line_bytes` is not held whole: its leading blanks
// are counted, its text's start is kept until the keywords can be looked up
// in it, and from then on it is written as it comes.
struct LongLine {
  bool on = false;
  bool decided = false;  // the start is looked up, the width known
  bool any = false;      // the line has a byte
  char last = 0;         // its last byte so far
  std::size_t lead = 0;  // leading blanks seen
  std::string head;      // the text's start, until decided
  KeywordMatches found;
  bool unchanged = false;  // written as it stands: no case mode, or a comment line
  // The case walk: within quotes; a quote seen (before the marker); the
  // marker found; the last bytes that may begin the marker, not written yet;
  // the bytes after a marker with no quote before it, which are converted
  // only if no quote follows in the rest of the line.
  bool inside = false;
  bool quoted = false;
  bool limit = false;
  bool quoted_after = false;
  std::string window;
  std::string held;
};

struct LineCarry {
  std::string bytes;
  std::size_t scanned = 0;  // every CR before it has been looked at
  bool skip_lf = false;
  std::size_t long_line_bytes = 64 * 1024;
  LongLine long_line;
};

// Whether the block path reproduces the engine for `settings`; when it does
// not, the sequential engine runs.
bool blocks_fit(const ControlSettings& settings);

// The per-block work: cuts the block at a Ctrl-Z, drops NULs, finds its line
// ends and for each line its leading blanks, its keyword matches and, with a
// case mode, its converted text and quote check. `simd` chooses the vector
// search of line ends where the machine has one (false: the scalar search).
// `settings.index` must have been built.
void prepare_block(const ControlSettings& settings, Block& block, bool simd = true);

// The in-order step for the next block of the file: the lines that straddle
// into it, then its own lines, through the engine's state; fills
// `block.diagnostics` and `block.segments` (each at most about
// `segment_bytes` of output unless a single line is larger). At the end of
// the stream (an end-of-file block, or a block with a Ctrl-Z) the last line
// without a line end is taken too.
void sequence_block(const ControlSettings& settings, IndentState& state, StructureStack& stack,
                    LineCarry& carry, Block& block, std::size_t segment_bytes);

// Whether the stream ends with `block` (nothing after it is to be read).
inline bool block_ends_stream(const Block& block) { return block.end_of_file || block.ctrl_z; }

// Builds the output bytes of a non-head segment at `out`, which has room for
// its `size` and kSegmentSlack bytes more (written, not read).
void build_segment(const ControlSettings& settings, const Block& block, const Segment& segment,
                   char* out);

// Bit i of the result is set when byte i of the 64 at `text` is a CR; the
// vector and the scalar way give the same bits.
std::uint64_t carriage_returns_simd(const char* text);
std::uint64_t carriage_returns_scalar(const char* text);

}  // namespace colvane
