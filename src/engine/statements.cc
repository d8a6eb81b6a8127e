#include "engine/statements.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/ascii.h"

namespace colvane {

namespace {

// Writes a line's statements into `out.text`, which is grown once to the
// line's length (the normalised text is never longer than the code) and
// never shrunk, so that a line costs no allocation and no clearing.
struct Builder {
  SplitLine& out;
  char* text = nullptr;
  std::uint32_t length = 0;
  std::uint32_t begin = 0;
  Builder(SplitLine& line, std::size_t room) : out(line) {
    if (out.text.size() < room) out.text.resize(room);
    text = out.text.data();
  }
  void blank() {
    if (length > begin && text[length - 1] != ' ') text[length++] = ' ';
  }
  void add(char c) { text[length++] = ascii_upper(c); }
  bool empty() const { return length == begin; }
  void finish() {
    while (length > begin && text[length - 1] == ' ') --length;
    if (!empty()) out.statements.push_back(SplitLine::Range{begin, length});
    begin = length;
  }
};

// Adds the string whose quote stands at `i` as its quotes alone, so that no
// word inside it is seen, and leaves `i` past it; false when the line ends
// inside it.
bool add_string(std::string_view code, std::size_t& i, Builder& builder) {
  const char quote = code[i];
  const std::size_t end = code.find(quote, i + 1);
  builder.add(quote);
  if (end == std::string_view::npos) return false;
  builder.add(quote);
  i = end + 1;
  return true;
}

// Copies the plain bytes and blanks of `code` from `i` on into `builder`,
// up to the first byte that `kind` makes special (or the end), and leaves
// `i` there.
// (Inlined at both cutters: a call would cost more than most runs take.)
[[gnu::always_inline]] inline void copy_plain(const std::array<std::uint8_t, 256>& kind_of,
                                              const std::array<std::uint8_t, 256>& normal,
                                              std::string_view code, std::size_t& i,
                                              Builder& builder) {
  const char* from = code.data();
  const std::size_t size = code.size();
  char* to = builder.text;
  std::uint32_t length = builder.length;
  // Without a branch on the kind: the byte's normal form is written
  // anyway and kept (the length moves on) for a plain byte, or for a
  // blank after text of this statement. (The text never outgrows the
  // code, so the write stays inside.)
  char last = length > builder.begin ? to[length - 1] : ' ';
  while (i < size) {
    const unsigned char b = static_cast<unsigned char>(from[i]);
    const std::uint8_t kind = kind_of[b];
    if (kind == kSpecialByte) break;
    const char c = static_cast<char>(normal[b]);
    to[length] = c;
    length += static_cast<std::uint32_t>((kind == kPlainByte) | (last != ' '));
    last = c;  // (a blank not kept follows a blank)
    ++i;
  }
  builder.length = length;
}

bool comment_starts(const Capabilities& caps, std::string_view code, std::size_t at) {
  for (const std::string& entry : caps.comment.entries) {
    if (stands_at(caps, code, at, entry)) return true;
  }
  return false;
}

int block_opening(const Capabilities& caps, std::string_view code, std::size_t at) {
  for (std::size_t k = 0; k < caps.blocks.size(); ++k) {
    if (stands_at(caps, code, at, caps.blocks[k].open)) return static_cast<int>(k);
  }
  return -1;
}

bool separator_at(const Capabilities& caps, std::string_view code, std::size_t at,
                  std::size_t& length) {
  // (A separator that is a word, such as THEN, cuts only as a whole word
  // under <WORDS>.)
  for (const std::string& separator : caps.separators) {
    if (stands_at(caps, code, at, separator)) {
      length = separator.size();
      return true;
    }
  }
  return false;
}

// Cuts each statement of `out` before every word of <CUTBEFORE> in it but
// the first, so that a statement holding two structure words (Pascal's
// begin if x then begin y) opens and closes for each.
void cut_before_words(const Capabilities& caps, SplitLine& out) {
  thread_local std::vector<SplitLine::Range> cut;
  cut.clear();
  for (const SplitLine::Range& range : out.statements) {
    const std::string_view statement =
        std::string_view(out.text).substr(range.begin, range.end - range.begin);
    std::uint32_t begin = range.begin;
    bool seen = false;
    for (std::size_t at = 0; at < statement.size(); ++at) {
      std::size_t length = 0;
      for (const std::string& word : caps.cut_before) {
        if (stands_at(caps, statement, at, word)) length = word.size();
      }
      if (length == 0) continue;
      auto end = static_cast<std::uint32_t>(range.begin + at);
      if (seen) {
        // (The text before a word is a blank at most: normalised blanks
        // are single.)
        std::uint32_t last = end;
        while (last > begin && out.text[last - 1] == ' ') --last;
        if (last > begin) cut.push_back(SplitLine::Range{begin, last});
        begin = end;
      }
      seen = true;
      at += length - 1;
    }
    cut.push_back(SplitLine::Range{begin, range.end});
  }
  out.statements.swap(cut);
}

void split_at_separators(const Capabilities& caps, std::string_view inline_marker,
                         std::string_view code, int& block, SplitLine& out);

bool is_blank(char c) { return c == ' ' || c == '\t'; }

#if defined(__SSE2__)
// The vector part of holds_cut_byte, over whole blocks of sixteen from `i`
// to `blocks_end`, with `slots` compares of each kind: the byte lists in
// registers, a list shorter than that filled up with its first byte again
// (or with NUL, which no line holds, for an empty one: at worst a line
// would be cut that needed none). True at a cut byte, with `i` left there.
template <std::size_t slots>
bool cut_byte_in_blocks(const Capabilities& caps, std::string_view code, std::size_t blocks_end,
                        std::size_t& i, std::size_t& first_stop) {
  __m128i cut_bytes[slots];
  __m128i stop_bytes[slots];
  auto fill = [&](__m128i* vectors, std::size_t count, std::size_t from) {
    for (std::size_t k = 0; k < slots; ++k) {
      const std::size_t slot = k < count ? k : 0;
      vectors[k] = count == 0 ? _mm_setzero_si128()
                              : _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                                    caps.glance_repeated[from + slot].data()));
    }
  };
  fill(cut_bytes, caps.cut_bytes.size(), 0);
  fill(stop_bytes, caps.stop_bytes.size(), kMostGlanceBytes);
  for (; i + 16 <= blocks_end; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code.data() + i));
    __m128i cut = _mm_cmpeq_epi8(block, cut_bytes[0]);
    __m128i stop = _mm_cmpeq_epi8(block, stop_bytes[0]);
    for (std::size_t k = 1; k < slots; ++k) {
      cut = _mm_or_si128(cut, _mm_cmpeq_epi8(block, cut_bytes[k]));
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(block, stop_bytes[k]));
    }
    // (Bytes past the end of a padded line are no part of it. The mask is
    // made without a branch: the last block's padding holds the next
    // line's bytes, which would make a branch on them a guess.)
    const std::size_t left = std::min<std::size_t>(code.size() - i, 16);
    const std::uint32_t inside = static_cast<std::uint32_t>((std::uint64_t{1} << left) - 1);
    // Most blocks hold neither: one test tells.
    if ((static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_or_si128(cut, stop))) & inside) == 0) {
      continue;
    }
    if ((static_cast<std::uint32_t>(_mm_movemask_epi8(cut)) & inside) != 0) return true;
    const std::uint32_t stop_bits = static_cast<std::uint32_t>(_mm_movemask_epi8(stop)) & inside;
    if (stop_bits != 0 && first_stop == std::string_view::npos) {
      first_stop = i + static_cast<std::size_t>(std::countr_zero(stop_bits));
    }
  }
  return false;
}
#endif

// Whether `code` holds a cut byte; `first_stop` becomes the place of its
// first stop byte (npos: none). `padded`: the code is padded
// (common/padding.h), and whole blocks of sixteen may be read past its end.
bool holds_cut_byte(const Capabilities& caps, std::string_view code, bool padded,
                    std::size_t& first_stop) {
  first_stop = std::string_view::npos;
  std::size_t i = 0;
#if defined(__SSE2__)
  const std::size_t blocks_end = padded ? code.size() + 15 : code.size();
  const std::size_t longer = std::max(caps.cut_bytes.size(), caps.stop_bytes.size());
  static_assert(kMostGlanceBytes <= 6);
  const bool cut = longer <= 2   ? cut_byte_in_blocks<2>(caps, code, blocks_end, i, first_stop)
                   : longer <= 4 ? cut_byte_in_blocks<4>(caps, code, blocks_end, i, first_stop)
                                 : cut_byte_in_blocks<6>(caps, code, blocks_end, i, first_stop);
  if (cut) return true;
#else
  (void)padded;
#endif
  for (; i < code.size(); ++i) {
    const auto b = static_cast<unsigned char>(code[i]);
    if (caps.cut_byte[b]) return true;
    if (caps.stop_byte[b] && first_stop == std::string_view::npos) first_stop = i;
  }
  return false;
}

// Where the one statement of code without cut bytes ends, from its first
// stop byte at `i` on: at the inline marker outside strings, or after the
// quote of a string left open.
std::size_t statement_end(const Capabilities& caps, std::string_view inline_marker,
                          std::string_view code, std::size_t i) {
  while (i < code.size()) {
    const char c = code[i];
    if (!caps.stop_byte[static_cast<unsigned char>(c)]) {
      ++i;
      continue;
    }
    if (!inline_marker.empty() && begins_with_entry(code.substr(i), inline_marker)) return i;
    if (c == '"' || c == '\'') {
      const std::size_t close = code.find(c, i + 1);
      if (close == std::string_view::npos) return i + 1;
      i = close + 1;
      continue;
    }
    ++i;
  }
  return code.size();
}

// Whether a <CUTBEFORE> word beginning with the byte at `i` of `code` (its
// statement begun at `b`) may stand there: as the cut text has it, with the
// byte before in upper case and a tab a blank.
bool may_begin_cut_word(const Capabilities& caps, std::string_view code, std::size_t b,
                        std::size_t i) {
  return !caps.whole_words || i == b ||
         caps.cut_before_anywhere[static_cast<unsigned char>(code[i])] ||
         !caps.word_char[caps.byte_normal[static_cast<unsigned char>(code[i - 1])]];
}

// Whether `code` from `b` on may hold two <CUTBEFORE> words: two of their
// first bytes, each where such a word may begin. Bytes of strings and
// comments count too, which at worst cuts a line that needed none.
// `padded` as for holds_cut_byte.
bool may_cut_before_twice(const Capabilities& caps, std::string_view code, std::size_t b,
                          bool padded) {
  int found = 0;
  std::size_t i = b;
#if defined(__SSE2__)
  const std::size_t count = caps.cut_before_bytes.size();
  if (count <= kMostGlanceBytes) {
    // (Most lines hold few of those bytes: the vector finds them, and only
    // they are looked at further.)
    const std::size_t blocks_end = padded ? code.size() + 15 : code.size();
    for (; i + 16 <= blocks_end; i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code.data() + i));
      __m128i hits = _mm_setzero_si128();
      for (std::size_t k = 0; k < count; ++k) {
        hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_loadu_si128(
                                                            reinterpret_cast<const __m128i*>(
                                                                caps.cut_before_repeated[k].data()))));
      }
      const std::size_t left = std::min<std::size_t>(code.size() - i, 16);
      auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(hits)) &
                  static_cast<std::uint32_t>((std::uint64_t{1} << left) - 1);
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
        if (may_begin_cut_word(caps, code, b, at) && ++found == 2) return true;
      }
    }
  }
#else
  (void)padded;
#endif
  for (; i < code.size(); ++i) {
    if (!caps.cut_before_first[static_cast<unsigned char>(code[i])]) continue;
    if (may_begin_cut_word(caps, code, b, i) && ++found == 2) return true;
  }
  return false;
}

}  // namespace

void glance_at(const Capabilities& caps, std::string_view inline_marker, std::string_view code,
               bool padded, bool want_last, CodeGlance& glance) {
  // (The answer goes to the caller's record, never through a returned one:
  // a small record returned is put together in memory byte by byte and read
  // back whole, which stalls the load.)
  glance = CodeGlance{};
  std::size_t first_stop = 0;
  if (holds_cut_byte(caps, code, padded, first_stop)) return;
  std::size_t b = 0;
  while (b < code.size() && is_blank(code[b])) ++b;
  glance.cut = false;
  if (b == code.size()) {
    glance.empty = true;
    return;
  }
  // A statement that begins with a quote or the inline marker is cut; one
  // that a comment entry begins is none, as the cutter finds at its first
  // byte (and nowhere else in code it cannot cut).
  const auto c = static_cast<unsigned char>(code[b]);
  if (caps.stop_byte[c]) {
    glance.cut = true;
    return;
  }
  if (caps.special[c] && comment_starts(caps, code, b)) {
    glance.empty = true;
    return;
  }
  if (!caps.cut_before.empty() && may_cut_before_twice(caps, code, b, padded)) {
    glance.cut = true;
    return;
  }
  glance.first = caps.byte_normal[c];
  glance.second_known = true;
  if (b + 1 < code.size()) {
    const auto d = static_cast<unsigned char>(code[b + 1]);
    glance.second_known = !is_blank(code[b + 1]) && !caps.stop_byte[d];
    glance.second = glance.second_known ? caps.byte_normal[d] : 0;
  }
  if (want_last) {
    // (The first stop byte lies after `b`, which is none.)
    std::size_t end = first_stop == std::string_view::npos
                          ? code.size()
                          : statement_end(caps, inline_marker, code, first_stop);
    while (end > b + 1 && is_blank(code[end - 1])) --end;
    glance.last = caps.byte_normal[static_cast<unsigned char>(code[end - 1])];
  }
}

bool same_cutting(const ControlSettings& a, const ControlSettings& b) {
  const Capabilities& x = a.capabilities;
  const Capabilities& y = b.capabilities;
  auto same_blocks = [&] {
    if (x.blocks.size() != y.blocks.size()) return false;
    for (std::size_t k = 0; k < x.blocks.size(); ++k) {
      if (x.blocks[k].open != y.blocks[k].open || x.blocks[k].close != y.blocks[k].close) {
        return false;
      }
    }
    return true;
  };
  return a.inline_marker == b.inline_marker && x.in_use == y.in_use &&
         x.whole_words == y.whole_words && x.word_char == y.word_char &&
         x.separators == y.separators && same_blocks() && x.comment.entries == y.comment.entries &&
         x.cut_before == y.cut_before && x.special == y.special && x.starts == y.starts &&
         x.byte_kind == y.byte_kind;
}

const SplitLine& shared_cut(SharedCuts& shared, const ControlSettings& settings,
                            std::string_view code, int& block, bool one) {
  for (SharedCuts::Cut& kept : shared.cuts) {
    if (kept.line == shared.line && kept.data == code.data() && kept.size == code.size() &&
        kept.block_before == block) {
      block = kept.block_after;
      return kept.split;
    }
  }
  SharedCuts::Cut& made = shared.cuts[shared.next];
  shared.next = (shared.next + 1) % shared.cuts.size();
  made.line = shared.line;
  made.data = code.data();
  made.size = code.size();
  made.block_before = block;
  if (one) {
    split_one_statement(settings.capabilities, settings.inline_marker, code, made.split);
  } else {
    split_statements(settings.capabilities, settings.inline_marker, code, block, made.split);
  }
  made.block_after = block;
  return made.split;
}

void split_statements(const Capabilities& caps, std::string_view inline_marker,
                      std::string_view code, int& block, SplitLine& out) {
  split_at_separators(caps, inline_marker, code, block, out);
  if (!caps.cut_before.empty() && !out.statements.empty()) cut_before_words(caps, out);
}

namespace {

void split_at_separators(const Capabilities& caps, std::string_view inline_marker,
                         std::string_view code, int& block, SplitLine& out) {
  out.statements.clear();
  Builder builder(out, code.size());
  int depth = 0;
  std::size_t i = 0;
  const std::size_t size = code.size();
  while (i < size) {
    if (block >= 0) {
      const std::string& close = caps.blocks[static_cast<std::size_t>(block)].close;
      // Closers are compared in upper case, as entries are.
      std::size_t found = std::string_view::npos;
      for (std::size_t k = i; found == std::string_view::npos && k < size; ++k) {
        if (begins_with_entry(code.substr(k), close)) found = k;
      }
      if (found == std::string_view::npos) return builder.finish();
      i = found + close.size();
      block = -1;
      builder.blank();
      continue;
    }
    // Plain bytes and plain blanks, the bulk of a line, in one tight loop.
    copy_plain(caps.byte_kind, caps.byte_normal, code, i, builder);
    if (i == size) break;
    char c = code[i];
    if (c == '"' || c == '\'') {
      if (!inline_marker.empty() && begins_with_entry(code.substr(i), inline_marker)) break;
      if (!add_string(code, i, builder)) return builder.finish();
      continue;
    }
    if (int opened = block_opening(caps, code, i); opened >= 0) {
      block = opened;
      i += caps.blocks[static_cast<std::size_t>(opened)].open.size();
      continue;
    }
    if (!inline_marker.empty() && begins_with_entry(code.substr(i), inline_marker)) break;
    if (builder.empty() && comment_starts(caps, code, i)) break;
    std::size_t length = 0;
    if (depth == 0 && separator_at(caps, code, i, length)) {
      builder.finish();
      i += length;
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (c == ' ' || c == '\t') {
      builder.blank();
    } else {
      builder.add(c);
    }
    ++i;
  }
  builder.finish();
}

}  // namespace

namespace {

// copy_plain for code that a glance found uncut, sixteen bytes at a time
// while a block holds no stop byte, no tab and no blank that would be
// dropped (after a blank, or at the start): such a block is written in
// upper case as it stands. Leaves the rest to copy_plain.
void copy_plain_blocks(const Capabilities& caps, std::string_view code, std::size_t& i,
                       Builder& builder) {
#if defined(__SSE2__)
  if (caps.stop_bytes.size() > kMostGlanceBytes) return;
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i before_a = _mm_set1_epi8('a' - 1);
  const __m128i after_z = _mm_set1_epi8('z' + 1);
  const __m128i case_bit = _mm_set1_epi8(0x20);
  char* to = builder.text;
  std::uint32_t length = builder.length;
  bool after_blank = length == builder.begin || to[length - 1] == ' ';
  while (i + 16 <= code.size()) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(code.data() + i));
    __m128i others = _mm_cmpeq_epi8(block, tab);
    for (std::size_t k = 0; k < caps.stop_bytes.size(); ++k) {
      const __m128i stop = _mm_loadu_si128(
          reinterpret_cast<const __m128i*>(caps.glance_repeated[kMostGlanceBytes + k].data()));
      others = _mm_or_si128(others, _mm_cmpeq_epi8(block, stop));
    }
    if (_mm_movemask_epi8(others) != 0) break;
    const auto blanks = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, blank)));
    if ((blanks & ((blanks << 1) | (after_blank ? 1u : 0u))) != 0) break;
    // (Signed compares: bytes from 128 on are below 'a' and stay.)
    const __m128i lower =
        _mm_and_si128(_mm_cmpgt_epi8(block, before_a), _mm_cmplt_epi8(block, after_z));
    const __m128i upper = _mm_sub_epi8(block, _mm_and_si128(lower, case_bit));
    // (The text never outgrows the code: the sixteen bytes fit.)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length), upper);
    length += 16;
    after_blank = (blanks >> 15) != 0;
    i += 16;
  }
  builder.length = length;
#else
  (void)caps, (void)code, (void)i, (void)builder;
#endif
}

}  // namespace

void split_one_statement(const Capabilities& caps, std::string_view inline_marker,
                         std::string_view code, SplitLine& out) {
  out.statements.clear();
  Builder builder(out, code.size());
  std::size_t i = 0;
  const std::size_t size = code.size();
  while (i < size) {
    copy_plain_blocks(caps, code, i, builder);
    copy_plain(caps.glance_kind, caps.byte_normal, code, i, builder);
    if (i == size) break;
    // A stop byte: the inline marker ends the code, a string counts as its
    // quotes alone.
    if (!inline_marker.empty() && begins_with_entry(code.substr(i), inline_marker)) break;
    const char c = code[i];
    if (c == '"' || c == '\'') {
      if (!add_string(code, i, builder)) return builder.finish();
      continue;
    }
    builder.add(c);
    ++i;
  }
  builder.finish();
}

void whole_line(std::string_view code, std::string& out) {
  out.resize(code.size());
  std::size_t length = 0;
  for (char c : code) {
    bool blank = c == ' ' || c == '\t';
    if (blank && (length == 0 || out[length - 1] == ' ')) continue;
    out[length++] = blank ? ' ' : ascii_upper(c);
  }
  while (length > 0 && out[length - 1] == ' ') --length;
  out.resize(length);
}

bool may_fit_whole(const EntrySet& set, std::string_view code) {
  std::size_t last = code.size();
  while (last > 0 && (code[last - 1] == ' ' || code[last - 1] == '\t')) --last;
  if (last == 0) return false;
  return set.may_end[static_cast<unsigned char>(ascii_upper(code[last - 1]))];
}

bool comment_first(const Capabilities& caps, std::string_view code) {
  return !code.empty() && caps.special[static_cast<unsigned char>(code[0])] &&
         comment_starts(caps, code, 0);
}

bool comment_keeps_block_state(const Capabilities& caps, std::string_view inline_marker,
                               std::string_view code) {
  if (caps.blocks.empty()) return true;
  // The cutter's first steps at the first byte: a byte it does not stop at
  // is copied, and the entry is then no statement's start.
  if (caps.byte_kind[static_cast<unsigned char>(code[0])] != kSpecialByte) return false;
  if (code[0] == '"' || code[0] == '\'') {
    return !inline_marker.empty() && begins_with_entry(code, inline_marker);
  }
  return block_opening(caps, code, 0) < 0;
}

}  // namespace colvane
