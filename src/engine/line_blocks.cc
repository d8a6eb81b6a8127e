#include "engine/line_blocks.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "common/ascii.h"
#include "common/byte_mask.h"
#include "engine/case_convert.h"

namespace colvane {

namespace {

// BlockLine::facts: the indent and outdent positions plus one (0: none) and
// one bit for each match of the other lists, of which the engine asks only
// whether there is one.
constexpr std::uint32_t kPositionBits = 12;
constexpr std::uint32_t kPositionMask = (1u << kPositionBits) - 1;
constexpr std::uint32_t kInOut = 1u << 24;
constexpr std::uint32_t kComment = 1u << 25;
constexpr std::uint32_t kOndent = 1u << 26;
constexpr std::uint32_t kOffdent = 1u << 27;
constexpr std::uint32_t kUnbalanced = 1u << 28;  // the converted text ends inside quotes
constexpr std::uint32_t kUseOriginal = 1u << 29;  // written unconverted, as a comment line

std::uint32_t pack(const KeywordMatches& found) {
  auto position = [&](ListKind kind) { return static_cast<std::uint32_t>(found[kind] + 1); };
  auto bit = [&](ListKind kind, std::uint32_t flag) { return found[kind] >= 0 ? flag : 0; };
  return position(ListKind::indent) | position(ListKind::outdent) << kPositionBits |
         bit(ListKind::in_out, kInOut) | bit(ListKind::comment, kComment) |
         bit(ListKind::ondent, kOndent) | bit(ListKind::offdent, kOffdent);
}

KeywordMatches unpack(std::uint32_t facts) {
  KeywordMatches found;
  auto set = [&](ListKind kind, std::int64_t position) {
    found.positions[list_number(kind)] = position;
  };
  set(ListKind::indent, static_cast<std::int64_t>(facts & kPositionMask) - 1);
  set(ListKind::outdent, static_cast<std::int64_t>(facts >> kPositionBits & kPositionMask) - 1);
  set(ListKind::in_out, (facts & kInOut) != 0 ? 0 : -1);
  set(ListKind::comment, (facts & kComment) != 0 ? 0 : -1);
  set(ListKind::ondent, (facts & kOndent) != 0 ? 0 : -1);
  set(ListKind::offdent, (facts & kOffdent) != 0 ? 0 : -1);
  return found;
}

// Cuts the block at its first Ctrl-Z and drops its NULs, as LineBuffer
// takes the bytes it reads.
void take_bytes(Block& block) {
  char* data = block.bytes.data();
  if (void* eof = std::memchr(data, 26, block.size)) {
    block.size = static_cast<std::size_t>(static_cast<char*>(eof) - data);
    block.ctrl_z = true;
    block.ctrl_z_at = block.size;
  }
  if (char* nul = static_cast<char*>(std::memchr(data, 0, block.size))) {
    char* out = nul;
    for (char* in = nul; in != data + block.size; ++in) {
      if (*in != 0) *out++ = *in;
    }
    block.size = static_cast<std::size_t>(out - data);
  }
  std::memset(data + block.size, 0, kBlockPadding);
}

// The stateless work for one line [begin, end) of the block.
void prepare_line(const ControlSettings& settings, Block& block, std::uint32_t begin,
                  std::uint32_t end, std::vector<char>& scratch) {
  char* data = block.bytes.data();
  std::string_view line(data + begin, end - begin);
  std::size_t lead = count_leading_blanks(line, true);
  std::string_view text = line.substr(lead);
  KeywordMatches found;
  find_entries(settings.index, text, found, true);
  BlockLine record;
  record.begin = begin;
  record.trimmed = static_cast<std::uint32_t>(begin + lead);
  record.end = end;
  record.facts = pack(found);
  if (settings.case_mode != CaseMode::none) {
    // Converted where it lies; a line that may be written as a comment line
    // (it begins with a comment entry, and will stand at the margin if its
    // width is 0) keeps its text as it was too.
    if (found[ListKind::comment] >= 0) {
      record.original = static_cast<std::uint32_t>(block.originals.size());
      block.originals.insert(block.originals.end(), text.begin(), text.end());
    }
    if (scratch.size() < text.size() + kConvertSlack) scratch.resize(text.size() + kConvertSlack);
    Diagnostics quotes;
    convert_case_into(settings, 0, text, false, true, scratch.data(), 0, quotes);
    if (!quotes.pending.empty()) record.facts |= kUnbalanced;
    std::memcpy(data + record.trimmed, scratch.data(), text.size());
  }
  record.text_before = block.text_bytes;
  block.text_bytes += static_cast<std::uint32_t>(text.size());
  if (record.facts != 0) block.keyed.push_back(static_cast<std::uint32_t>(block.lines.size()));
  block.lines.push_back(record);
}

// Sums up the block's lines for an active start (BlockSum), when none of
// them needs the in-order step's state: pairs the structures they open and
// close among themselves, with a stack of the openers not closed yet.
void sum_block(const ControlSettings& settings, Block& block) {
  BlockSum& sum = block.sum;
  // (Its vectors keep their room for the next block of the slot.)
  sum.on = false;
  sum.shifts = 0;
  sum.events.clear();
  sum.opened.clear();
  const std::int64_t step = settings.indent_step;
  const bool comment_out = settings.comment_placement == CommentPlacement::out;
  // (Shifts stay far inside 32 bits: a block has at most kMaxBlockLines lines.)
  if (step > (1 << 16) || step < -(1 << 16)) return;
  std::int64_t width = 0;
  std::int64_t lowest = 0, highest = 0;
  for (std::uint32_t i = 0; i < block.lines.size(); ++i) {
    BlockLine& line = block.lines[i];
    const std::uint32_t facts = line.facts;
    if ((facts & (kOndent | kOffdent)) != 0 || (comment_out && (facts & kComment) != 0)) return;
    const std::uint32_t outdent = facts >> kPositionBits & kPositionMask;
    if (outdent != 0) {
      width -= step;
      if (sum.opened.empty()) {
        sum.events.push_back(BlockEvent{BlockEvent::close_earlier, i, outdent - 1, 0, 0});
      } else {
        auto [opener, opened_at] = sum.opened.back();
        sum.opened.pop_back();
        if (opener != outdent - 1) {
          sum.events.push_back(BlockEvent{BlockEvent::close_other, i, outdent - 1, opener, opened_at});
        }
      }
    }
    if ((facts & kInOut) != 0) width -= step;
    line.shift = static_cast<std::int32_t>(width);
    lowest = std::min(lowest, width);
    highest = std::max(highest, width);
    sum.shifts += width;
    if ((facts & kUnbalanced) != 0) sum.events.push_back(BlockEvent{BlockEvent::quotes, i, 0, 0, 0});
    if ((facts & kInOut) != 0) width += step;
    if (const std::uint32_t indent = facts & kPositionMask; indent != 0) {
      width += step;
      sum.opened.emplace_back(indent - 1, i);
    }
  }
  sum.shift = width;
  sum.lowest = static_cast<std::int32_t>(lowest);
  sum.highest = static_cast<std::int32_t>(highest);
  sum.in_out_last = !block.lines.empty() && (block.lines.back().facts & kInOut) != 0;
  sum.on = true;
}

}  // namespace

std::uint64_t carriage_returns_simd(const char* text) { return byte_mask(text, '\r'); }

std::uint64_t carriage_returns_scalar(const char* text) { return byte_mask_scalar(text, '\r'); }

bool blocks_fit(const ControlSettings& settings) {
  // (No entry begins with a blank, so the lines may be looked up without
  // their indentation.)
  const std::string& marker = settings.inline_marker;
  return !uses_capabilities(settings) && (marker.empty() || marker.front() != ' ') &&
         settings.lists[ListKind::indent].entries.size() < kPositionMask &&
         settings.lists[ListKind::outdent].entries.size() < kPositionMask;
}

void prepare_block(const ControlSettings& settings, Block& block, bool simd) {
  block.ctrl_z = block.anchored = block.ends_at_cr = false;
  block.sum.on = false;
  block.lines.clear();
  block.keyed.clear();
  block.text_bytes = 0;
  block.originals.clear();
  if (block.end_of_file) block.size = 0;
  take_bytes(block);
  const char* data = block.bytes.data();
  const std::size_t size = block.size;
  block.head_end = block.tail_begin = size;
  thread_local std::vector<char> scratch;
  std::size_t line_begin = 0;
  std::size_t last_end = std::numeric_limits<std::size_t>::max();
  bool full = false;
  for (std::size_t from = 0; from < size && !full; from += 64) {
    std::uint64_t bits = simd ? carriage_returns_simd(data + from) : carriage_returns_scalar(data + from);
    if (size - from < 64) bits &= (std::uint64_t{1} << (size - from)) - 1;
    for (; bits != 0; bits &= bits - 1) {
      std::size_t at = from + static_cast<std::size_t>(std::countr_zero(bits));
      if (!block.anchored) {
        // The first CR that is surely a line end: one not right after a LF
        // (a CR after a LF is text unless a line begins at it, and where
        // lines begin is known only from the blocks before).
        if (at == 0 || data[at - 1] == '\n') continue;
        block.anchored = true;
        block.head_end = at + 1;
      } else {
        if (at > line_begin && data[at - 1] == '\n') continue;  // a CR after a lone LF is text
        if (block.lines.size() == kMaxBlockLines) {
          full = true;
          break;
        }
        prepare_line(settings, block, static_cast<std::uint32_t>(line_begin),
                     static_cast<std::uint32_t>(at), scratch);
      }
      last_end = at;
      line_begin = at + 1;
      if (line_begin < size && data[line_begin] == '\n') ++line_begin;
    }
  }
  if (!block.anchored) return;
  block.tail_begin = line_begin;
  block.ends_at_cr = !full && last_end + 1 == size;
  block.originals.resize(block.originals.size() + kBlockPadding);
  sum_block(settings, block);
}

namespace {

void take_diagnostics(Diagnostics& diagnostics, std::int64_t line_number, Block& block) {
  BlockDiagnostics& kept = block.diagnostics;
  for (const Diagnostic& diagnostic : diagnostics.pending) {
    kept.texts.insert(kept.texts.end(), diagnostic.text.begin(), diagnostic.text.end());
    kept.marks.push_back(BlockDiagnostics::Mark{
        line_number, static_cast<std::uint32_t>(kept.texts.size()), diagnostic.line_end_first});
  }
  diagnostics.pending.clear();
}

void append_line(Segment& segment, std::size_t blanks, std::string_view text) {
  segment.bytes.insert(segment.bytes.end(), blanks, ' ');
  segment.bytes.insert(segment.bytes.end(), text.begin(), text.end());
  segment.bytes.push_back('\r');
  segment.bytes.push_back('\n');
  segment.size = segment.bytes.size();
}

void emit(Segment& segment, const char* bytes, std::size_t count) {
  segment.bytes.insert(segment.bytes.end(), bytes, bytes + count);
  segment.size = segment.bytes.size();
}

void emit(Segment& segment, char c) {
  segment.bytes.push_back(c);
  segment.size = segment.bytes.size();
}

bool is_quote(char c) { return c == '"' || c == '\''; }

char in_case(const ControlSettings& settings, char c) {
  return settings.case_mode == CaseMode::upper ? ascii_upper(c) : ascii_lower(c);
}

// A byte of a long line's text before the marker, through the quote walk.
void walk_before_marker(const ControlSettings& settings, LongLine& line, char c,
                        Segment& segment) {
  if (is_quote(c)) {
    line.inside = !line.inside;
    line.quoted = true;
    emit(segment, c);
    return;
  }
  emit(segment, line.inside ? c : in_case(settings, c));
}

// A byte of a long line's text from the marker on: as it stands when a quote
// stood before the marker or has come since; held while that is not known.
void walk_after_marker(LongLine& line, char c, Segment& segment) {
  if (line.quoted || line.quoted_after) {
    emit(segment, c);
    return;
  }
  if (is_quote(c)) {
    line.quoted_after = true;
    emit(segment, line.held.data(), line.held.size());
    line.held.clear();
    emit(segment, c);
    return;
  }
  line.held += c;
}

// The next byte of a long line's text, once its width is known: case
// conversion as convert_case makes it, a byte at a time.
void walk_byte(const ControlSettings& settings, LongLine& line, char c, Segment& segment) {
  if (line.unchanged) {
    emit(segment, c);
    return;
  }
  if (line.limit) {
    walk_after_marker(line, c, segment);
    return;
  }
  const std::string& marker = settings.inline_marker;
  if (marker.empty()) {
    walk_before_marker(settings, line, c, segment);
    return;
  }
  // The marker is looked for anywhere in the text, inside quotes too; the
  // bytes that may begin it wait until that is known.
  std::string& window = line.window;
  window += c;
  if (window.size() >= marker.size() &&
      window.compare(window.size() - marker.size(), marker.size(), marker) == 0) {
    std::size_t start = window.size() - marker.size();
    for (std::size_t i = 0; i < start; ++i) walk_before_marker(settings, line, window[i], segment);
    line.limit = true;
    for (std::size_t i = start; i < window.size(); ++i) walk_after_marker(line, window[i], segment);
    window.clear();
    return;
  }
  if (window.size() >= marker.size()) {
    walk_before_marker(settings, line, window.front(), segment);
    window.erase(0, 1);
  }
}

// The longest keyword: a text start of this many bytes decides every lookup.
std::size_t longest_entry(const ControlSettings& settings) {
  std::size_t longest = 0;
  for (const KeywordList& list : settings.lists.by_kind) {
    for (const std::string& entry : list.entries) longest = std::max(longest, entry.size());
  }
  return longest;
}

// Looks the long line's start up and writes its blanks and that start.
void decide_long_line(const ControlSettings& settings, IndentState& state, StructureStack& stack,
                      LongLine& line, Block& block, Segment& segment) {
  find_entries(settings.index, line.head, line.found);
  Diagnostics diagnostics;
  std::size_t blanks = begin_indented_line(state, settings, stack, diagnostics, line.found);
  take_diagnostics(diagnostics, state.line_number, block);
  line.unchanged = settings.case_mode == CaseMode::none ||
                   (blanks == 0 && line.found[ListKind::comment] >= 0);
  line.decided = true;
  segment.bytes.insert(segment.bytes.end(), blanks, ' ');
  segment.size = segment.bytes.size();
  for (char c : line.head) walk_byte(settings, line, c, segment);
  line.head = std::string();
}

// Ends the long line: the rest of its case walk, its quote check, its line
// end and the state after it.
void finish_long_line(const ControlSettings& settings, IndentState& state, StructureStack& stack,
                      LongLine& line, Block& block, Segment& segment) {
  if (!line.decided) decide_long_line(settings, state, stack, line, block, segment);
  Diagnostics diagnostics;
  if (!line.unchanged) {
    if (!line.limit) {
      for (char c : line.window) walk_before_marker(settings, line, c, segment);
    } else if (!line.quoted && !line.quoted_after) {
      // No quote anywhere: the whole line is converted, the marker's part too.
      for (char c : line.held) emit(segment, in_case(settings, c));
    }
    if (line.inside) report_unbalanced_quotes(diagnostics, state.line_number);
  }
  emit(segment, "\r\n", 2);
  end_indented_line(state, settings, stack, line.found);
  take_diagnostics(diagnostics, state.line_number, block);
  segment.last_line_number = state.line_number;
  line = LongLine();
}

// Takes the bytes of a long line from `bytes` on, up to and with its line
// end (and a LF right after it); returns how many it took, and sets `ended`
// when the line end was among them.
std::size_t feed_long_line(const ControlSettings& settings, IndentState& state,
                           StructureStack& stack, LineCarry& carry, const char* bytes,
                           std::size_t count, Block& block, Segment& segment, bool& ended) {
  LongLine& line = carry.long_line;
  const std::size_t head_bytes = std::max<std::size_t>(64, longest_entry(settings) + 8);
  for (std::size_t i = 0; i < count; ++i) {
    char c = bytes[i];
    if (c == '\r' && !(line.any && line.last == '\n')) {
      finish_long_line(settings, state, stack, line, block, segment);
      ended = true;
      std::size_t used = i + 1;
      if (used < count) {
        if (bytes[used] == '\n') ++used;
      } else {
        carry.skip_lf = true;
      }
      return used;
    }
    line.any = true;
    line.last = c;
    if (line.decided) {
      walk_byte(settings, line, c, segment);
    } else if (line.head.empty() && c == ' ') {
      ++line.lead;
    } else {
      line.head += c;
      if (line.head.size() >= head_bytes) {
        decide_long_line(settings, state, stack, line, block, segment);
      }
    }
  }
  return count;
}

// Adds `count` bytes at `bytes` to the carried line and takes every line
// that they complete through indent_line, with its exact reading rules;
// with `at_end`, the rest as the last line too. Built into `segment`.
void take_carried_lines(const ControlSettings& settings, IndentState& state,
                        StructureStack& stack, LineCarry& carry, const char* bytes,
                        std::size_t count, bool at_end, Block& block, Segment& segment) {
  std::size_t from = 0;
  if (carry.skip_lf && count > 0) {
    if (bytes[0] == '\n') from = 1;
    carry.skip_lf = false;
  }
  if (carry.long_line.on) {
    bool ended = false;
    from += feed_long_line(settings, state, stack, carry, bytes + from, count - from, block,
                           segment, ended);
    if (!ended) {
      if (at_end) {
        finish_long_line(settings, state, stack, carry.long_line, block, segment);
      } else {
        segment.last_line_number = state.line_number - (carry.long_line.decided ? 1 : 0);
      }
      return;
    }
  }
  std::string& text = carry.bytes;
  text.append(bytes + from, count - from);
  Diagnostics diagnostics;
  bool padded = state.padded_lines;
  state.padded_lines = false;
  auto take = [&](std::size_t begin, std::size_t end) {
    IndentedLine out = indent_line(state, settings, stack, diagnostics,
                                   std::string_view(text.data() + begin, end - begin));
    take_diagnostics(diagnostics, state.line_number, block);
    append_line(segment, out.blanks, out.text);
    segment.last_line_number = state.line_number;
  };
  std::size_t begin = 0;
  for (std::size_t at = carry.scanned;;) {
    at = text.find('\r', at);
    if (at == std::string::npos) break;
    if (at > begin && text[at - 1] == '\n') {
      ++at;
      continue;
    }
    take(begin, at);
    begin = at + 1;
    if (begin < text.size()) {
      if (text[begin] == '\n') ++begin;
    } else {
      carry.skip_lf = true;
    }
    at = begin;
  }
  if (at_end && begin < text.size()) {
    take(begin, text.size());
    begin = text.size();
  }
  state.padded_lines = padded;
  if (text.size() - begin > carry.long_line_bytes) {
    // Too long to hold: the line streams from here on.
    carry.long_line.on = true;
    bool ended = false;
    feed_long_line(settings, state, stack, carry, text.data() + begin, text.size() - begin, block,
                   segment, ended);
    segment.last_line_number = state.line_number - (carry.long_line.decided ? 1 : 0);
    begin = text.size();
  }
  text.erase(0, begin);
  carry.scanned = text.size();
}

void push_if_lines(Block& block, Segment& segment) {
  if (segment.size > 0) block.segments.push_back(std::move(segment));
}

// The lines between a block's head and tail, as sequence_block takes them:
// a line with facts through the two halves of indent_line, a run of lines
// without any all at once (they only count, clear the in-out flag and keep
// the width), cut into segments of about `segment_bytes` of output.
struct BodyWalk {
  const ControlSettings& settings;
  IndentState& state;
  StructureStack& stack;
  Block& block;
  std::size_t segment_bytes;
  Segment segment = Segment{};
  Diagnostics diagnostics = Diagnostics{};

  // The blanks of a line that changes nothing, now.
  std::uint32_t width() const {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(state.indent_width, 0, 0xFFFFFFFF));
  }

  // Ends the segment before line `i` and starts the next at it.
  void cut(std::uint32_t i, std::uint32_t blanks) {
    segment.last = i;
    block.segments.push_back(std::move(segment));
    segment = Segment{};
    segment.first = i;
    segment.width = blanks;
    segment.mark = static_cast<std::uint32_t>(block.widths.size());
  }

  std::size_t text_before(std::uint32_t i) const {
    return i < block.lines.size() ? block.lines[i].text_before : block.text_bytes;
  }

  // Lines [i, j), none with facts, and the width not about to come back
  // from a comment line.
  void take_plain(std::uint32_t i, std::uint32_t j) {
    const std::size_t blanks = width();
    const std::size_t lines = j - i;
    std::size_t size = text_before(j) - text_before(i) + lines * (blanks + 2);
    if (segment.size > 0 && segment.size + size > segment_bytes) [[unlikely]] {
      // Cut where the segment fills, line by line.
      for (std::uint32_t k = i; k < j; ++k) {
        const BlockLine& line = block.lines[k];
        std::size_t line_size = blanks + (line.end - line.trimmed) + 2;
        if (segment.size > 0 && segment.size + line_size > segment_bytes) {
          cut(k, static_cast<std::uint32_t>(blanks));
        }
        segment.size += line_size;
        segment.last_line_number = state.line_number + (k - i) + 1;
      }
    } else {
      segment.size += size;
      segment.last_line_number = state.line_number + static_cast<std::int64_t>(lines);
    }
    state.line_number += static_cast<std::int64_t>(lines);
    if (state.active) state.in_out_pending = false;
  }

  // Line `i` through the two halves of indent_line.
  void take_keyed(std::uint32_t i) {
    BlockLine& line = block.lines[i];
    KeywordMatches found = unpack(line.facts);
    std::size_t blanks = begin_indented_line(state, settings, stack, diagnostics, found);
    if (settings.case_mode != CaseMode::none) {
      if (blanks == 0 && found[ListKind::comment] >= 0) {
        line.facts |= kUseOriginal;
      } else if ((line.facts & kUnbalanced) != 0) {
        report_unbalanced_quotes(diagnostics, state.line_number);
      }
    }
    end_indented_line(state, settings, stack, found);
    if (!diagnostics.pending.empty()) take_diagnostics(diagnostics, state.line_number, block);
    auto own = static_cast<std::uint32_t>(std::min<std::size_t>(blanks, 0xFFFFFFFF));
    std::size_t size = own + (line.end - line.trimmed) + 2;
    if (segment.size > 0 && segment.size + size > segment_bytes) cut(i, own);
    block.widths.push_back(WidthMark{i, own, width()});
    segment.size += size;
    segment.last_line_number = state.line_number;
  }
};

// The body of any other block, line by line but for the runs of lines
// without facts.
void take_body(const ControlSettings& settings, IndentState& state, StructureStack& stack,
               Block& block, std::size_t segment_bytes) {
  BodyWalk walk{settings, state, stack, block, segment_bytes};
  walk.segment.width = walk.width();
  const std::vector<std::uint32_t>& keyed = block.keyed;
  const auto count = static_cast<std::uint32_t>(block.lines.size());
  std::size_t next_keyed = 0;
  for (std::uint32_t i = 0; i < count;) {
    std::uint32_t next = next_keyed < keyed.size() ? keyed[next_keyed] : count;
    if (next > i && !state.comment_out_pending) [[likely]] {
      walk.take_plain(i, next);
      i = next;
      continue;
    }
    if (next == i) ++next_keyed;
    walk.take_keyed(i);
    ++i;
  }
  if (walk.segment.size > 0) {
    walk.segment.last = count;
    block.segments.push_back(std::move(walk.segment));
  }
}

// The body of a summed block from an active start: its events and the
// openers it leaves open through the structure stack, the state moved past
// its lines at once, and its segments cut by the widths the shifts give.
void take_summed_body(const ControlSettings& settings, IndentState& state, StructureStack& stack,
                      Block& block, std::size_t segment_bytes) {
  const BlockSum& sum = block.sum;
  const std::int64_t start = state.indent_width;
  const std::int64_t base = state.line_number;  // lines are numbered from base + 1
  const bool converting = settings.case_mode != CaseMode::none;
  Diagnostics diagnostics;
  for (const BlockEvent& event : sum.events) {
    const std::int64_t number = base + event.line + 1;
    if (event.kind == BlockEvent::close_earlier) {
      close_structure(stack, settings, event.closer, number, diagnostics);
    } else if (event.kind == BlockEvent::close_other) {
      // Opened and closed again here, so that the stack words the report.
      open_structure(stack, event.opener, base + event.opener_line + 1);
      close_structure(stack, settings, event.closer, number, diagnostics);
    } else {
      const BlockLine& line = block.lines[event.line];
      bool comment_line = converting && (line.facts & kComment) != 0 && start + line.shift <= 0;
      if (!comment_line) report_unbalanced_quotes(diagnostics, number);
    }
    take_diagnostics(diagnostics, number, block);
  }
  for (auto [opener, line] : sum.opened) open_structure(stack, opener, base + line + 1);
  const auto count = static_cast<std::uint32_t>(block.lines.size());
  state.line_number += count;
  state.indent_width = start + sum.shift;
  if (count > 0) state.in_out_pending = sum.in_out_last;

  Segment segment;
  segment.summed = true;
  segment.start = start;
  std::size_t total = 0;
  const bool plain = start + sum.lowest >= 0 && start + sum.highest <= 0xFFFFFFFF;
  if (plain) {
    total = block.text_bytes + static_cast<std::size_t>(count) * 2 +
            static_cast<std::size_t>(static_cast<std::int64_t>(count) * start + sum.shifts);
  }
  if (plain && total <= segment_bytes) {
    segment.size = total;
  } else {
    // Widths that the clamp at 0 bends, or output for more than a segment:
    // line by line.
    for (std::uint32_t i = 0; i < count; ++i) {
      const BlockLine& line = block.lines[i];
      std::size_t size = static_cast<std::size_t>(std::clamp<std::int64_t>(
                             start + line.shift, 0, 0xFFFFFFFF)) +
                         (line.end - line.trimmed) + 2;
      if (segment.size > 0 && segment.size + size > segment_bytes) {
        segment.last = i;
        segment.last_line_number = base + i;
        block.segments.push_back(segment);
        segment.first = i;
        segment.size = 0;
      }
      segment.size += size;
    }
  }
  if (count > 0) {
    segment.last = count;
    segment.last_line_number = base + count;
    block.segments.push_back(std::move(segment));
  }
}

}  // namespace

void sequence_block(const ControlSettings& settings, IndentState& state, StructureStack& stack,
                    LineCarry& carry, Block& block, std::size_t segment_bytes) {
  block.diagnostics.texts.clear();
  block.diagnostics.marks.clear();
  block.segments.clear();
  block.widths.clear();
  const char* data = block.bytes.data();
  const bool last = block_ends_stream(block);
  Segment head;
  head.head = true;
  if (!block.anchored) {
    take_carried_lines(settings, state, stack, carry, data, block.size, last, block, head);
    push_if_lines(block, head);
    return;
  }
  take_carried_lines(settings, state, stack, carry, data, block.head_end, false, block, head);
  push_if_lines(block, head);

  if (block.sum.on && state.active && !state.comment_out_pending) {
    take_summed_body(settings, state, stack, block, segment_bytes);
  } else {
    take_body(settings, state, stack, block, segment_bytes);
  }

  carry.bytes.assign(data + block.tail_begin, block.size - block.tail_begin);
  carry.scanned = 0;
  carry.skip_lf = block.ends_at_cr;
  if (last) {
    Segment tail;
    tail.head = true;
    take_carried_lines(settings, state, stack, carry, nullptr, 0, true, block, tail);
    push_if_lines(block, tail);
  }
}

Diagnostic diagnostic_at(const BlockDiagnostics& diagnostics, std::size_t i) {
  std::size_t begin = i == 0 ? 0 : diagnostics.marks[i - 1].end;
  const BlockDiagnostics::Mark& mark = diagnostics.marks[i];
  auto from = diagnostics.texts.begin() + static_cast<std::ptrdiff_t>(begin);
  // The line engine reports each problem on the line where it shows, the
  // line it was raised on.
  return Diagnostic{std::string(from, from + static_cast<std::ptrdiff_t>(mark.end - begin)),
                    mark.line_end_first, mark.line_number};
}

namespace {

// The blanks of each line of a segment, from its width marks: asked for
// lines in order, never for one before the last asked for.
struct WidthCursor {
  const Block& block;
  const Segment& segment;
  std::size_t next = segment.mark;
  std::uint32_t width = segment.width;

  std::uint32_t blanks_of(std::uint32_t line) {
    if (segment.summed) {
      return static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(segment.start + block.lines[line].shift, 0, 0xFFFFFFFF));
    }
    const std::vector<WidthMark>& marks = block.widths;
    for (; next < marks.size() && marks[next].line < line; ++next) width = marks[next].after;
    return next < marks.size() && marks[next].line == line ? marks[next].blanks : width;
  }
};

}  // namespace

void build_segment(const ControlSettings& settings, const Block& block, const Segment& segment,
                   char* out) {
  constexpr std::size_t kCopy = 64;
  static_assert(kCopy <= kBlockPadding && 2 * kCopy <= kSegmentSlack);
  const char* data = block.bytes.data();
  const std::vector<BlockLine>& lines = block.lines;
  const bool converting = settings.case_mode != CaseMode::none;
  static const std::string kBlanks(kCopy, ' ');
  WidthCursor widths{block, segment};
  auto keeps_width = [&](std::uint32_t i) {
    return widths.blanks_of(i) == lines[i].trimmed - lines[i].begin;
  };
  for (std::uint32_t i = segment.first; i < segment.last;) {
    const BlockLine& line = lines[i];
    const std::uint32_t blanks = widths.blanks_of(i);
    if (!converting && blanks == line.trimmed - line.begin) {
      // Lines that keep their width and end in CR LF are written as they were
      // read: one copy for the whole run of them.
      std::uint32_t last = i;
      while (last + 1 < segment.last && lines[last + 1].begin == lines[last].end + 2 &&
             data[lines[last].end + 1] == '\n' && keeps_width(last + 1)) {
        ++last;
      }
      if (last > i) {
        std::size_t length = lines[last].end - line.begin;
        std::memcpy(out, data + line.begin, length);
        out[length] = '\r';
        out[length + 1] = '\n';
        out += length + 2;
        i = last + 1;
        continue;
      }
    }
    // (A summed block leaves it to here to see the comment lines that
    // stand at the margin.)
    bool original = (line.facts & kUseOriginal) != 0 ||
                    (segment.summed && converting && blanks == 0 && (line.facts & kComment) != 0);
    const char* text = original ? block.originals.data() + line.original : data + line.trimmed;
    std::size_t length = line.end - line.trimmed;
    if (blanks <= kCopy) {
      std::memcpy(out, kBlanks.data(), kCopy);
    } else {
      std::memset(out, ' ', blanks);
    }
    out += blanks;
    // The text is followed by at least kCopy readable bytes, and the
    // segment's buffer has room for a block past its end.
    std::size_t done = 0;
    do {
      std::memcpy(out + done, text + done, kCopy);
      done += kCopy;
    } while (done < length);
    out[length] = '\r';
    out[length + 1] = '\n';
    out += length + 2;
    ++i;
  }
}

}  // namespace colvane
