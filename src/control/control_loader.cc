#include "control/control_loader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "common/ascii.h"
#include "common/line_buffer.h"
#include "control/capabilities.h"
#include "fs/text_file.h"

namespace colvane {

namespace {

constexpr char kBlank = ' ';
constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';
constexpr char kCtrlZ = '\x1a';

constexpr std::int64_t kLargestStep = 32767;

// What the items that follow a section keyword are: entries of a list, the
// step, the inline-comment marker, or nothing (before any section keyword,
// and in a note).
// (capability: a section of the capabilities for real code.)
enum class Section { none, list, tabs, inline_comment, note, capability };

struct Place {
  Section section = Section::none;
  ListKind list = ListKind::indent;  // when section is list
};

struct SectionKeyword {
  std::string_view keyword;
  Place place;
};

constexpr std::array<SectionKeyword, 9> kSectionKeywords = {{
    {"<INDENT>", {Section::list, ListKind::indent}},
    {"<OUTDENT>", {Section::list, ListKind::outdent}},
    {"<INOUTDENT>", {Section::list, ListKind::in_out}},
    {"<OFFDENT>", {Section::list, ListKind::offdent}},
    {"<ONDENT>", {Section::list, ListKind::ondent}},
    {"<COMMENT>", {Section::list, ListKind::comment}},
    {"<TABS>", {Section::tabs}},
    {"<INLINECOMM>", {Section::inline_comment}},
    {"<NOTE>", {Section::note}},
}};

// The bytes the item reader sees: nothing from the first Ctrl-Z on, and no
// NULs. A copy is made only when there is a NUL to take out.
std::string_view readable_text(std::string_view text, std::string& storage) {
  text = text.substr(0, text.find(kCtrlZ));
  if (text.find(kNul) == std::string_view::npos) return text;
  storage.reserve(text.size());
  for (char c : text) {
    if (c != kNul) storage.push_back(c);
  }
  return storage;
}

struct Reader {
  std::string_view text;
  std::size_t pos = 0;
  bool lf_file = false;  // a line feed alone ends a line; a CR is text

  bool at_end() const { return pos >= text.size(); }
  char peek() const { return text[pos]; }
};

void skip_blanks(Reader& reader) {
  while (!reader.at_end() && reader.peek() == kBlank) ++reader.pos;
}

bool at_line_end(const Reader& reader) { return reader.peek() == (reader.lf_file ? kLf : kCr); }

// At a line end: takes it, and in a CR file a line feed right after it.
void consume_line_end(Reader& reader) {
  ++reader.pos;
  if (!reader.lf_file && !reader.at_end() && reader.peek() == kLf) ++reader.pos;
}

// Reader stands on the opening quote. Everything up to the closing quote is
// the item; what may follow it on the line decides whether a separator is
// eaten or the next item starts right there.
std::string read_quoted(Reader& reader) {
  std::size_t begin = reader.pos + 1;
  std::size_t close = reader.text.find(kQuote, begin);
  if (close == std::string_view::npos) {
    reader.pos = reader.text.size();
    return std::string(reader.text.substr(begin));
  }
  std::string item(reader.text.substr(begin, close - begin));
  reader.pos = close + 1;
  skip_blanks(reader);
  if (reader.at_end()) return item;
  if (reader.peek() == kComma) {
    ++reader.pos;
  } else if (at_line_end(reader)) {
    consume_line_end(reader);
  }
  return item;
}

// In an LF file an unquoted item runs to a comma or a line feed, and every
// other byte, a carriage return too, is part of it.
std::string read_unquoted_raw_lf(Reader& reader) {
  std::size_t begin = reader.pos;
  std::size_t stop = reader.text.find_first_of(",\n", begin);
  if (stop == std::string_view::npos) stop = reader.text.size();
  reader.pos = stop == reader.text.size() ? stop : stop + 1;
  return std::string(reader.text.substr(begin, stop - begin));
}

// In a CR file only a carriage return ends an unquoted item; a line feed is
// swallowed, and so is a carriage return that trails it, so LF CR does not
// count as a line end either.
std::string read_unquoted_raw(Reader& reader) {
  if (reader.lf_file) return read_unquoted_raw_lf(reader);
  std::string raw;
  bool after_line_feed = false;
  while (!reader.at_end()) {
    char c = reader.peek();
    if (c == kComma) {
      ++reader.pos;
      break;
    }
    if (c == kCr && !after_line_feed) {
      consume_line_end(reader);
      break;
    }
    ++reader.pos;
    after_line_feed = c == kLf;
    if (c != kLf && c != kCr) raw.push_back(c);
  }
  return raw;
}

// Leading blanks and tabs go, but only trailing blanks: a final tab is text.
// A quote that opens the value (it can, after tabs) quotes it up to the next
// quote.
std::string unquoted_value(std::string raw) {
  std::size_t first = raw.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  if (raw[first] == kQuote) {
    std::size_t close = raw.find(kQuote, first + 1);
    std::size_t length = close == std::string::npos ? std::string::npos : close - first - 1;
    return raw.substr(first + 1, length);
  }
  std::size_t last = raw.find_last_not_of(kBlank);
  raw.erase(last + 1);
  raw.erase(0, first);
  return raw;
}

// Sets `item` to the next item's value; false when no item is left (only
// blanks, or nothing, remain).
bool next_item(Reader& reader, std::string& item) {
  skip_blanks(reader);
  if (reader.at_end()) return false;
  item = reader.peek() == kQuote ? read_quoted(reader) : unquoted_value(read_unquoted_raw(reader));
  return true;
}

// Upper case, and no blanks at either end; tabs are kept.
void normalise(std::string& item) {
  upper_in_place(item.data(), item.size());
  std::size_t first = item.find_first_not_of(kBlank);
  if (first == std::string::npos) {
    item.clear();
    return;
  }
  item.erase(item.find_last_not_of(kBlank) + 1);
  item.erase(0, first);
}

bool apply_section_keyword(std::string_view item, Place& place) {
  for (const SectionKeyword& entry : kSectionKeywords) {
    if (item == entry.keyword) {
      place = entry.place;
      return true;
    }
  }
  return false;
}

bool apply_switch(std::string_view item, ControlSettings& settings) {
  if (item == "<COMMENTIN>") {
    settings.comment_placement = CommentPlacement::in;
  } else if (item == "<COMMENTOUT>") {
    settings.comment_placement = CommentPlacement::out;
  } else if (item == "<ERRFILE>") {
    settings.error_file = true;
  } else if (item == "<LOWER>") {
    settings.case_mode = CaseMode::lower;
  } else if (item == "<UPPER>") {
    settings.case_mode = CaseMode::upper;
  } else {
    return false;
  }
  return true;
}

// Digits are taken one at a time and the value is checked at each, so a
// too-large run of leading digits fails even when a letter follows it.
Status apply_tabs_item(std::string_view item, ControlSettings& settings) {
  std::int64_t value = 0;
  for (char c : item) {
    if (c < '0' || c > '9') {
      settings.indent_step = kDefaultStep;
      return {};
    }
    value = value * 10 + (c - '0');
    if (value > kLargestStep) return fail(Error::overflow, Site::load_control_tabs);
    settings.indent_step = value;
  }
  return {};
}

Status add_to_section(std::string item, Place place, ControlSettings& settings) {
  switch (place.section) {
    case Section::tabs:
      return apply_tabs_item(item, settings);
    case Section::inline_comment:
      settings.inline_marker = std::move(item);
      break;
    case Section::list:
      add_entry(settings.lists[place.list], std::move(item));
      break;
    case Section::none:
    case Section::note:
    case Section::capability:
      break;
  }
  return {};
}

struct LoaderState {
  Place place;
  CapabilitySection capability = CapabilitySection::none;
  int variant = 0;  // the variant whose items are being read; 0: common items
  int wanted = 0;   // the variant these settings are made for
  int variants_seen = 0;
};

Status apply_item(std::string item, LoaderState& state, ControlSettings& settings) {
  normalise(item);
  if (item.empty()) return {};
  if (is_variant_keyword(item)) {
    // Variants stand at the end: each one runs to the next or to the end.
    if (static_cast<std::size_t>(state.variants_seen) < kMostVariants) {
      state.variant = ++state.variants_seen;
    }
    state.place = Place{};
    settings.capabilities.in_use = true;
    return {};
  }
  // Switches hold for every variant, wherever they stand; the sections and
  // entries of another variant are not this one's.
  if (apply_switch(item, settings) || apply_capability_switch(item, settings.capabilities)) {
    return {};
  }
  if (state.variant != 0 && state.variant != state.wanted) return {};
  if (apply_section_keyword(item, state.place)) return {};
  const bool own = state.variant != 0;
  switch (apply_capability_keyword(item, settings.capabilities, state.capability)) {
    case CapabilityKeyword::section:
      state.place = Place{Section::capability};
      if (own) settings.own_items_listed_only = false;
      return {};
    case CapabilityKeyword::switch_keyword:
      if (own) settings.own_items_listed_only = false;
      return {};
    case CapabilityKeyword::none:
      break;
  }
  // (An item of no section, or of the note, changes nothing.)
  const Section section = state.place.section;
  const ListKind list = state.place.list;
  if (own && section != Section::none && section != Section::note &&
      !(section == Section::list &&
        (list == ListKind::indent || list == ListKind::outdent || list == ListKind::in_out))) {
    settings.own_items_listed_only = false;
  }
  if (state.place.section == Section::capability) {
    add_capability_item(std::move(item), state.capability, settings.capabilities);
    return {};
  }
  return add_to_section(std::move(item), state.place, settings);
}

// One reading of the whole text, taking the common items and those of
// variant `wanted`.
Status parse_pass(std::string_view text, int wanted, ControlSettings& settings, int& variants) {
  settings = ControlSettings{};
  Reader reader{text};
  // The same reading rules as for input files: the start decides the line
  // ends, and a byte-order mark is not part of the first item.
  reader.lf_file = lf_file_start(reader.text.substr(0, kDecideSpan));
  if (reader.text.starts_with(kUtf8Bom)) reader.pos = kUtf8Bom.size();
  LoaderState state;
  state.wanted = wanted;
  std::string item;
  while (next_item(reader, item)) {
    if (Status status = apply_item(std::move(item), state, settings); !status.ok()) {
      return status;
    }
  }
  settings.index = build_keyword_index(settings.lists);
  finish_capabilities(settings);
  variants = state.variants_seen;
  return {};
}

// Tells each of the style variants `all` (and `first`, the settings of the
// first) its number, the openers they all share, and every one's structure
// lists.
void share_variant_lists(std::vector<ControlSettings>& all, ControlSettings& first) {
  auto lists = std::make_shared<std::vector<VariantStructureLists>>();
  std::size_t shared = static_cast<std::size_t>(-1);
  for (const ControlSettings& variant : all) {
    const std::vector<std::string>& indent = variant.lists[ListKind::indent].entries;
    const std::vector<std::string>& first_indent = all.front().lists[ListKind::indent].entries;
    std::size_t alike = 0;
    while (alike < indent.size() && alike < first_indent.size() &&
           indent[alike] == first_indent[alike]) {
      ++alike;
    }
    shared = std::min(shared, alike);
    lists->push_back({indent, variant.lists[ListKind::outdent].entries});
  }
  for (std::size_t k = 0; k < all.size(); ++k) {
    all[k].variant_number = static_cast<std::uint32_t>(k);
    all[k].shared_openers = shared;
    all[k].variant_lists = lists;
  }
  first.shared_openers = shared;
  first.variant_lists = lists;
}

}  // namespace

Status parse_control_text(std::string_view text, ControlSettings& settings) {
  std::string storage;
  text = readable_text(text, storage);
  int variants = 0;
  if (Status status = parse_pass(text, 1, settings, variants); !status.ok()) return status;
  if (variants == 0) return {};
  std::vector<ControlSettings> all(static_cast<std::size_t>(variants));
  for (int k = 1; k <= variants; ++k) {
    int seen = 0;
    if (Status status = parse_pass(text, k, all[static_cast<std::size_t>(k - 1)], seen);
        !status.ok()) {
      return status;
    }
  }
  share_variant_lists(all, settings);
  settings.variants = std::move(all);
  return {};
}

Status load_control_file(const std::string& path, ControlSettings& settings) {
  std::string text;
  if (Error error = read_whole_file(path, text); error != Error::none) {
    return fail(error, Site::load_control_read);
  }
  return parse_control_text(text, settings);
}

}  // namespace colvane
