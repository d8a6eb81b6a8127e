#include "run/unified_diff.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include "fs/run_files.h"

namespace colvane {

namespace {

constexpr std::int64_t kContext = 3;
constexpr std::size_t kOutBlock = 64 * 1024;
constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max();

// One side of one reader pair: the next line, and how many lines came before it.
struct Side {
  RawLines lines;
  std::string_view line;
  bool has = false;
  std::int64_t index = -1;  // of `line`
};

struct Pair {
  Side old_side;
  Side new_side;
};

struct Diff {
  Console& console;
  std::string out;
  Pair look;  // runs ahead to find where each hunk ends
  Pair walk;  // walks a hunk to tell its equal lines from its changed ones
  Side emit_old;
  Side emit_new;
  std::int64_t old_length = kUnknown;  // known once `look` has reached an end
  std::int64_t new_length = kUnknown;
};

Error advance(Side& side) {
  ++side.index;
  return next_raw_line(side.lines, side.line, side.has);
}

Error advance(Pair& pair) {
  if (Error error = advance(pair.old_side); error != Error::none) return error;
  return advance(pair.new_side);
}

bool same(const Pair& pair) {
  return pair.old_side.has && pair.new_side.has && pair.old_side.line == pair.new_side.line;
}

void put(Diff& diff, std::string_view text) {
  diff.out += text;
  if (diff.out.size() >= kOutBlock) {
    write_text_output(diff.console, diff.out);
    diff.out.clear();
  }
}

void put_line(Diff& diff, char mark, std::string_view line) {
  diff.out += mark;
  put(diff, line);
  if (line.empty() || line.back() != '\n') put(diff, "\n\\ No newline at end of file\n");
}

// Moves `side` on until its line is number `index`.
Error skip_to(Side& side, std::int64_t index) {
  while (side.index < index) {
    if (Error error = advance(side); error != Error::none) return error;
  }
  return Error::none;
}

void note_ends(Diff& diff) {
  const Pair& look = diff.look;
  if (!look.old_side.has && diff.old_length == kUnknown) diff.old_length = look.old_side.index;
  if (!look.new_side.has && diff.new_length == kUnknown) diff.new_length = look.new_side.index;
}

// From the look pair's line on: the first line that differs, and the last
// of its hunk (changes closer than twice the context join one hunk). False
// when no line differs any more.
Error find_hunk(Diff& diff, std::int64_t& first, std::int64_t& last, bool& found) {
  Pair& look = diff.look;
  while (same(look)) {
    if (Error error = advance(look); error != Error::none) return error;
  }
  note_ends(diff);
  found = look.old_side.has || look.new_side.has;
  if (!found) return Error::none;
  first = last = look.old_side.index;
  std::int64_t equal_run = 0;
  while (equal_run <= 2 * kContext) {
    if (Error error = advance(look); error != Error::none) return error;
    note_ends(diff);
    if (!look.old_side.has && !look.new_side.has) break;
    if (same(look)) {
      ++equal_run;
    } else {
      last = look.old_side.index;
      equal_run = 0;
    }
  }
  return Error::none;
}

std::string range(std::int64_t start, std::int64_t count) {
  // A side with no line in the hunk names the line before it.
  return std::to_string(count == 0 ? start : start + 1) + "," + std::to_string(count);
}

Error emit_run(Diff& diff, Side& side, char mark, std::int64_t end) {
  while (side.index < end && side.has) {
    put_line(diff, mark, side.line);
    if (Error error = advance(side); error != Error::none) return error;
  }
  return Error::none;
}

// Writes the hunk of lines [start, end): equal lines as context, each run of
// changed lines as its old lines, then its new ones.
Error emit_hunk(Diff& diff, std::int64_t start, std::int64_t end) {
  std::int64_t old_end = std::min(end, diff.old_length);
  std::int64_t new_end = std::min(end, diff.new_length);
  put(diff,
      "@@ -" + range(start, old_end - start) + " +" + range(start, new_end - start) + " @@\n");
  Pair& walk = diff.walk;
  for (Side* side : {&walk.old_side, &walk.new_side, &diff.emit_old, &diff.emit_new}) {
    if (Error error = skip_to(*side, start); error != Error::none) return error;
  }
  while (walk.old_side.index < end) {
    if (same(walk)) {
      put_line(diff, ' ', diff.emit_old.line);
      if (Error error = advance(walk); error != Error::none) return error;
      if (Error error = advance(diff.emit_old); error != Error::none) return error;
      if (Error error = advance(diff.emit_new); error != Error::none) return error;
      continue;
    }
    while (walk.old_side.index < end && !same(walk)) {
      if (Error error = advance(walk); error != Error::none) return error;
    }
    std::int64_t run_end = walk.old_side.index;
    if (Error error = emit_run(diff, diff.emit_old, '-', run_end); error != Error::none)
      return error;
    if (Error error = emit_run(diff, diff.emit_new, '+', run_end); error != Error::none)
      return error;
    // A side that ran out stands still; its index keeps counting positions.
    diff.emit_old.index = std::max(diff.emit_old.index, run_end);
    diff.emit_new.index = std::max(diff.emit_new.index, run_end);
  }
  return Error::none;
}

// The name as a header line gives it: as it stands, or, when it holds a
// blank, a control byte, a quote or a backslash, in double quotes with C
// escapes, which patch reads back (a blank would end the name otherwise).
std::string header_name(const std::string& name) {
  bool plain = true;
  for (char byte : name) {
    auto c = static_cast<unsigned char>(byte);
    plain = plain && c > ' ' && c != 0x7f && c != '"' && c != '\\';
  }
  if (plain) return name;
  static const char kDigits[] = "01234567";
  std::string quoted = "\"";
  for (char byte : name) {
    auto c = static_cast<unsigned char>(byte);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c < ' ' || c == 0x7f) {
      quoted += {'\\', kDigits[c >> 6], kDigits[(c >> 3) & 7], kDigits[c & 7]};
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

Error open_side(Side& side, const std::string& path) {
  if (Error error = open_raw_lines(path, side.lines); error != Error::none) return error;
  return advance(side);
}

Error diff_files(Diff& diff, const std::string& name, const std::string& old_path,
                 const std::string& new_path) {
  for (Side* side : {&diff.look.old_side, &diff.walk.old_side, &diff.emit_old}) {
    if (Error error = open_side(*side, old_path); error != Error::none) return error;
  }
  for (Side* side : {&diff.look.new_side, &diff.walk.new_side, &diff.emit_new}) {
    if (Error error = open_side(*side, new_path); error != Error::none) return error;
  }
  bool headed = false;
  for (;;) {
    std::int64_t first = 0, last = 0;
    bool found = false;
    if (Error error = find_hunk(diff, first, last, found); error != Error::none) return error;
    if (!found) return Error::none;
    if (!headed) put(diff, "--- " + header_name(name) + "\n+++ " + header_name(name) + "\n");
    headed = true;
    std::int64_t start = std::max(first - kContext, diff.walk.old_side.index);
    if (Error error = emit_hunk(diff, start, last + 1 + kContext); error != Error::none) {
      return error;
    }
  }
}

}  // namespace

Status write_unified_diff(Console& console, const std::string& name, const std::string& old_path,
                          const std::string& new_path) {
  Diff diff{console, {}, {}, {}, {}, {}};
  Error error = diff_files(diff, name, old_path, new_path);
  write_text_output(console, diff.out);
  return error == Error::none ? Status{} : fail(error, Site::input_read);
}

}  // namespace colvane
