// The control-file capabilities for real code that a control file switches on
// with its own keywords (whole words, statement separators, patterns, sibling
// levels, block comments and the rest), loaded beside the six keyword lists,
// and the entry sets the statement engine matches statements against.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace colvane {

struct ControlSettings;
struct KeywordList;

// Entries of one list as the statement engine matches them: an entry with a
// wildcard (under <PATTERNS>) must fit the whole statement, any other one
// its start. `candidates` holds, for each first byte of a statement, the
// positions of the entries that begin with it, and `any_start` those that
// begin with a wildcard, each in list order.
struct EntrySet {
  std::vector<std::string> entries;
  std::vector<bool> wild;
  std::array<std::vector<std::uint32_t>, 256> candidates;
  std::vector<std::uint32_t> any_start;
  // The last bytes a statement that fits some entry may end with: the last
  // byte of a pattern that ends in a plain byte; any, for another entry.
  std::array<bool, 256> may_end{};
  // Each entry's first sixteen bytes (fewer for a shorter one), as a
  // statement's first bytes are compared with them in one go: byte k of the
  // entry in bits 8k to 8k + 7 of `bytes`, bytes 8 to 15 likewise in
  // `more`, `mask` and `more_mask` over those that count (none for a
  // pattern), `solid` and `more_solid` over those that are no blank.
  // `whole`: the head is the whole entry, a plain one of `size` bytes (no
  // NUL among them) that does not end in a blank, so that where a
  // statement's first bytes are the head, the entry is its start as it
  // stands.
  struct Head {
    std::uint64_t bytes = 0;
    std::uint64_t mask = 0;
    std::uint64_t solid = 0;
    std::uint64_t more = 0;
    std::uint64_t more_mask = 0;
    std::uint64_t more_solid = 0;
    std::uint32_t size = 0;
    std::uint32_t blanks = 0;  // of the whole entry
    bool whole = false;
  };
  std::vector<Head> heads;
  // Patterns that are a star and then plain text (* THEN), which are
  // matched without the matcher.
  std::vector<bool> star_tail;
  // A set whose one entry is such a pattern, its plain text of two to
  // eight bytes (as <HANGING>'s * THEN): that entry's position (else -1),
  // and its plain text as the last eight bytes of a statement that ends in
  // it hold it (`tail_word`, its bytes `tail_mask`), of `tail_size` bytes.
  std::int32_t lone_star_tail = -1;
  std::uint64_t tail_word = 0;
  std::uint64_t tail_mask = 0;
  std::uint32_t tail_size = 0;
};

// Style variants and sibling groups beyond these counts are not made: a
// later <VARIANT> or <SIBLING> goes on with the one before, so that no
// control file takes more than a few MiB.
inline constexpr std::size_t kMostVariants = 16;
inline constexpr std::size_t kMostSiblingGroups = 64;
// The statement engine glances at a line by comparing it with each of its
// cut and stop bytes (below) at once; beyond this many it cuts every line.
inline constexpr std::size_t kMostGlanceBytes = 6;

// Openers of sibling levels: each level is closed by the next sibling of its
// group, by the closer of the structure around it, or by the end of its
// file. A group with parents works only below one of them.
struct SiblingGroup {
  EntrySet openers;
  std::vector<std::string> parents;    // indent-list texts
  std::vector<std::string> not_under;  // inside these the group's entries do nothing
  EntrySet enders;                     // statements that end an open sibling
  // Built at the end of loading: for each indent-list position, whether
  // its text is one of `parents` (kParentOpener) or of `not_under`
  // (kNotUnderOpener), which the walk down the open structures asks of
  // each it meets.
  std::vector<std::uint8_t> opener_roles;
  // <HEADER> and <BODY>: a level that the next one of the group ends
  // reports a missing ender; a header's level adds no indentation.
  bool header = false;
  bool body = false;
};

// The bits of SiblingGroup::opener_roles.
inline constexpr std::uint8_t kParentOpener = 1;
inline constexpr std::uint8_t kNotUnderOpener = 2;

struct BlockPair {
  std::string open;
  std::string close;
};

struct Capabilities {
  // Set by any of the keywords below: the statement engine then runs in
  // place of the line engine.
  bool in_use = false;
  bool whole_words = false;                   // <WORDS>
  std::array<bool, 256> word_char{};          // letters, digits, <WORDCHARS>
  bool patterns = false;                      // <PATTERNS>
  bool share_closers = false;                 // <SHARECLOSE>
  bool comment_keep = false;                  // <COMMENTKEEP>
  bool comment_next = false;                  // <COMMENTNEXT>
  bool line_numbers = false;                  // <LINENUMBERS>
  std::int64_t tab_stop = 0;                  // <TABSTOP>; 0: tabs are text
  std::vector<std::string> separators;        // <SEPARATOR>
  std::vector<std::string> cut_before;        // <CUTBEFORE>
  std::vector<std::string> continuation;      // <CONTINUE>
  std::vector<BlockPair> blocks;              // <BLOCK>, in pairs
  std::vector<std::string> block_items;       // <BLOCK> items as listed
  std::vector<SiblingGroup> siblings;         // each <SIBLING> a group
  std::vector<std::string> one_line_items;    // <ONELINE>
  std::vector<std::string> flush_left_items;  // <FLUSHLEFT>
  std::vector<std::string> final_items;       // <FINAL>
  std::vector<std::string> takes_line_items;  // <TAKESLINE>
  std::vector<std::string> hanging_items;     // <HANGING>
  // Built at the end of loading from the lists above and the settings'.
  EntrySet indent, outdent, in_out, comment, one_line, flush_left, final, takes_line, hanging;
  // Bytes that may begin something the statement cutter must look at: a
  // quote, a bracket, a blank or tab, the first byte (either case) of a
  // block-comment opener, of the inline marker, of a separator or of a
  // comment entry. Every other byte is plain text.
  std::array<bool, 256> special{};
  std::array<bool, 256> starts{};  // of those, the first bytes of what is listed
  // Each byte's class for the statement cutter's fast loop: plain text, a
  // blank or tab that begins nothing listed, or anything else.
  std::array<std::uint8_t, 256> byte_kind{};
  std::array<std::uint8_t, 256> byte_normal{};  // upper case; a blank or tab: a blank
  // The first two bytes (the second 0 for a statement of one) of statements
  // that some entry of the structure sets (openers, closers, in-out,
  // one-line, final, sibling openers and enders) may fit, one bit each;
  // `structure_any_start` when one of them begins with a wildcard. A
  // statement outside these changes no structure.
  std::array<std::uint64_t, 256 * 256 / 64> structure_pairs{};
  bool structure_any_start = false;
  // For the statement engine's glance at a line before cutting it (see
  // statements.h): the bytes, either case, that may begin a separator or a
  // block-comment opener (`cut_bytes`), and the quotes and those that may
  // begin the inline marker (`stop_bytes`), each listed once; `glance` when
  // neither holds a blank or tab and each list is short enough for the
  // vector compare. `structure_first` tells the first bytes of
  // `structure_pairs`, and `continuation_last` the last bytes of the
  // continuation marks.
  bool glance = false;
  std::array<bool, 256> cut_byte{};
  std::array<bool, 256> stop_byte{};
  std::vector<unsigned char> cut_bytes;
  std::vector<unsigned char> stop_bytes;
  // Each of those sixteen times over, as the vector compare takes it: the
  // cut bytes first, the stop bytes from kMostGlanceBytes on.
  std::array<std::array<unsigned char, 16>, 2 * kMostGlanceBytes> glance_repeated{};
  std::array<bool, 256> structure_first{};
  std::array<bool, 256> continuation_last{};
  bool continuation_empty = false;  // an empty mark, which every statement ends with
  // The first three bytes of statements that some entry of the structure
  // sets may fit, for pairs of `structure_pairs` whose entries all tell
  // their third byte (no blank or wildcard among their first three): one
  // bit each, hashed (structure_triple_bit), so that a statement such as
  // CALL, whose first two bytes begin CASE, is seen to change no structure.
  // `structure_any_third`: the pairs whose entries do not tell it.
  std::array<std::uint64_t, 256 * 256 / 64> structure_triples{};
  std::array<std::uint64_t, 256 * 256 / 64> structure_any_third{};
  // The first bytes, either case, of the <CUTBEFORE> words: code with
  // fewer than two of them at word starts is cut by none. A byte
  // `cut_before_anywhere` begins a word that is not a word's start (under
  // <WORDS> it counts wherever it stands).
  std::array<bool, 256> cut_before_first{};
  std::array<bool, 256> cut_before_anywhere{};
  // The first bytes, either case, of the <CUTBEFORE> words whose place the
  // glance does not tell from the code's own bytes: words not begun by a
  // word character, or holding a blank, a tab or a stop byte, which the cut
  // text may hold where the code does not.
  std::array<bool, 256> cut_before_unsure{};
  // The bytes of `cut_before_first` listed once.
  std::vector<unsigned char> cut_before_bytes;
  // The glance's three lists as its vector compares take them, each byte
  // 32 times over, kMostGlanceBytes slots a list: the cut bytes, the stop
  // bytes (the double quote first), the <CUTBEFORE> bytes. A list shorter
  // than that is filled up with its last byte again, an empty one with NUL,
  // which no line holds (at worst a line would be cut that needed none), so
  // that any count of compares up to kMostGlanceBytes finds the list whole.
  struct alignas(32) GlanceLane {
    std::array<unsigned char, 32> bytes;
  };
  std::array<GlanceLane, 3 * kMostGlanceBytes> glance_lanes{};
  // Where the <CUTBEFORE> bytes are all letters (each in both cases), their
  // lanes hold the lower case alone, and a byte is compared with them with
  // bit 5 set, which this lane, 0x20 then, sets (else 0): half the compares.
  GlanceLane glance_word_fold{};
  // The padded statement cut's constants, each 32 times over, as its vector
  // compares take them (read from here, beside the stop bytes' lanes,
  // rather than built on every cut): the tab, the blank (the case bit too),
  // and the shift and bound that tell lower-case letters (moved by
  // 128 - 'a', they are the 26 lowest signed bytes, which one compare
  // finds).
  std::array<GlanceLane, 4> cut_lanes{};
  // Each byte's classes for the glance's byte loop (kGlanceCut and the
  // rest, below).
  std::array<std::uint8_t, 256> glance_class{};
  // The compares the glance makes: (cut and stop slots / 2 - 1) * 4 +
  // <CUTBEFORE> slots / 2, each count the longest list's made even; 12
  // where a list is too long for them.
  std::uint8_t glance_compares = 12;
  // The inline marker is ' alone: strings open with " alone, and the
  // stop bytes are just the two quotes.
  bool glance_marker_quote = false;
  // `byte_kind` for code that a glance found uncut: only the stop bytes
  // are special there.
  std::array<std::uint8_t, 256> glance_kind{};
  // The bytes that begin no comment entry (in upper case) and, under
  // <LINENUMBERS>, no line number: a text that begins with one is no
  // comment line and no numbered line, which the engine's shortcut tells by
  // this one load.
  std::array<bool, 256> no_comment_or_number_first{};
  // The bytes that are, in upper case, a comment entry of one byte that
  // stands wherever it begins a text (no word character, or no <WORDS>): a
  // text that begins with one is a comment line.
  std::array<bool, 256> comment_alone_first{};
  // What the engine's shortcut asks of a text's first byte and of its last
  // that is no blank or tab, one load each: `shortcut_first` for a byte
  // that may begin a comment entry, a line number or an offdent entry, and
  // `shortcut_last` for one that a flush-left entry may end with (never a
  // blank or tab). A text that is neither is plain code or no code at all.
  std::array<bool, 256> shortcut_first{};
  std::array<bool, 256> shortcut_last{};
  // For the glance's pass, by a glanced statement's first and last byte:
  // kMayContinue where a continuation mark may end it (in every first
  // byte), kMayHang where a <HANGING> entry may begin or end it, and
  // kMayOpen in every byte where an entry of the structure sets begins
  // with a wildcard (structure_any_start). A statement whose two bytes
  // share no bit neither continues nor hangs, nor does any statement fit a
  // structure set's entry by its first byte alone.
  static constexpr std::uint8_t kMayContinue = 1;
  static constexpr std::uint8_t kMayHang = 2;
  static constexpr std::uint8_t kMayOpen = 4;
  std::array<std::uint8_t, 256> unpassed_first{};
  std::array<std::uint8_t, 256> unpassed_last{};
  // comment_keeps_block_state (statements.h) by a comment line's first
  // byte: kKeepsBlockState, kChangesBlockState, or kAskBlockState where
  // the bytes after it tell (a quote, or a byte that may begin an opener).
  static constexpr std::uint8_t kChangesBlockState = 0;
  static constexpr std::uint8_t kKeepsBlockState = 1;
  static constexpr std::uint8_t kAskBlockState = 2;
  std::array<std::uint8_t, 256> comment_keeps_first{};
  // Whether the engine's glance asks for a statement's last byte (there are
  // continuation marks or <HANGING> entries), and whether flush-left
  // entries and offdent entries are listed: asked of every line.
  bool glance_wants_last = false;
  bool flush_left_listed = false;
  bool offdent_listed = false;
  bool header_levels = false;  // some sibling group is a <HEADER>
  std::array<bool, kMostSiblingGroups> header_group{};  // by group
  // For each first byte and each last byte of a statement, the entry sets
  // (one bit each, see SetBit) that some entry of may begin or end with it:
  // a set outside both for a statement has no entry that fits it. One load
  // each tells every set of a statement, where the sets' own tables lie
  // apart in memory.
  std::array<std::uint64_t, 256> sets_by_first{};
  std::array<std::uint64_t, 256> sets_by_last{};
  // The bits of the enders of the <HEADER> and <BODY> groups.
  std::uint64_t header_enders = 0;
  // For the first two bytes of a statement (as structure_pairs has them),
  // which of the five structure sets (indent, outdent, in_out, one_line,
  // final: SetBit 0 to 4) some entry of may fit it: most statements that
  // begin as an entry of one set begin otherwise than those of the rest
  // (WHILE and WEND). Filled only for the statement engine. Its bits
  // kPairGroupOpeners and kPairGroupEnders tell whether some sibling
  // group's openers or enders may fit, and `pair_group_sets` by those two
  // bits (as index 1 and 2) the SetBit bits of the groups that then may:
  // a statement such as SELECT CASE, whose first byte begins STATIC SUB,
  // asks no group.
  std::vector<std::uint8_t> structure_sets_by_pair;
  std::array<std::uint64_t, 4> pair_group_sets{};
  // By a structure_sets_by_pair value `b`, the sets (SetBit) that a
  // statement of that pair keeps: (b | ~kPairSets) & pair_group_sets[b >> 5
  // & 3], in one load.
  std::array<std::uint64_t, 128> sets_kept_by_pair{};
  // For <SHARECLOSE>: for each outdent position, the indent texts it fits,
  // and whether it fits the indent entry at each position (its text one of
  // them), which a closer asks of each structure it meets.
  std::vector<std::vector<std::string>> closer_fits;
  std::vector<std::vector<std::uint8_t>> closer_opens;
};

// The bits of Capabilities::sets_by_first and sets_by_last: the lists'
// sets, then each sibling group's openers and enders; the groups from
// kGroupsWithBits on share the last bit, which is then set for every byte.
namespace SetBit {
inline constexpr std::uint64_t indent = 1u << 0;
inline constexpr std::uint64_t outdent = 1u << 1;
inline constexpr std::uint64_t in_out = 1u << 2;
inline constexpr std::uint64_t one_line = 1u << 3;
inline constexpr std::uint64_t final = 1u << 4;
inline constexpr std::uint64_t takes_line = 1u << 5;
inline constexpr std::uint64_t hanging = 1u << 6;
inline constexpr std::size_t kFirstGroup = 7;
inline constexpr std::size_t kGroupsWithBits = 28;
inline constexpr std::uint64_t other_groups = std::uint64_t{1} << 63;
// Group `g`'s openers, or with `enders` its enders.
inline constexpr std::uint64_t group(std::size_t g, bool enders) {
  return g < kGroupsWithBits ? std::uint64_t{1} << (kFirstGroup + 2 * g + (enders ? 1 : 0))
                             : other_groups;
}
// Every group's openers, or with `enders` every group's enders.
inline constexpr std::uint64_t all_groups(bool enders) {
  std::uint64_t bits = other_groups;
  for (std::size_t g = 0; g < kGroupsWithBits; ++g) bits |= group(g, enders);
  return bits;
}
}  // namespace SetBit

// The structure sets, which apply asks (and structure_pairs tells).
inline constexpr std::uint64_t kStructureSets =
    SetBit::indent | SetBit::outdent | SetBit::in_out | SetBit::one_line | SetBit::final |
    SetBit::all_groups(false) | SetBit::all_groups(true);

// The structure sets that a statement may close a level by or that may
// end apply's asking before the openers: all but the indent and in-out
// sets.
inline constexpr std::uint64_t kClosingSets = SetBit::outdent | SetBit::one_line |
                                              SetBit::final | SetBit::all_groups(false) |
                                              SetBit::all_groups(true);

// The bits of SetBit that Capabilities::structure_sets_by_pair tells, and
// its two bits for the sibling groups.
inline constexpr std::uint64_t kPairSets = 0x1F;
inline constexpr std::uint8_t kPairGroupOpeners = 0x20;
inline constexpr std::uint8_t kPairGroupEnders = 0x40;

// The bit of Capabilities::structure_triples for a statement's first
// three bytes: the two of its pair (`pair`, first * 256 + second) and
// `third`. Others may share it, which at worst takes a statement for one
// that may change a structure.
inline std::size_t structure_triple_bit(std::size_t pair, unsigned char third) {
  const auto key = static_cast<std::uint32_t>(pair << 8 | third);
  return (key * 0x9E3779B1u) >> 16;
}

// The classes of Capabilities::glance_class: a cut byte, the double quote,
// another stop byte, the first byte of a <CUTBEFORE> word.
inline constexpr std::uint8_t kGlanceCut = 1;
inline constexpr std::uint8_t kGlanceDoubleQuote = 2;
inline constexpr std::uint8_t kGlanceOtherStop = 4;
inline constexpr std::uint8_t kGlanceWord = 8;

inline constexpr std::uint8_t kPlainByte = 0;
inline constexpr std::uint8_t kPlainBlank = 1;
inline constexpr std::uint8_t kSpecialByte = 2;

// The sections and switches of this module, by keyword.
enum class CapabilitySection {
  none,
  word_chars,
  separator,
  cut_before,
  sibling,
  under,
  not_under,
  ended_by,
  one_line,
  flush_left,
  final,
  takes_line,
  hanging,
  continuation,
  block,
  tab_stop,
};

enum class CapabilityKeyword { none, switch_keyword, section };

// Applies `item` (normalised) when it is one of this module's keywords:
// switches take effect, sections become current (`section`).
CapabilityKeyword apply_capability_keyword(std::string_view item, Capabilities& caps,
                                           CapabilitySection& section);

// Applies `item` when it is one of this module's switches.
bool apply_capability_switch(std::string_view item, Capabilities& caps);

// Adds an item of the current section of this module.
void add_capability_item(std::string item, CapabilitySection section, Capabilities& caps);

// Builds the entry sets from the settings' lists once loading is done.
void finish_capabilities(ControlSettings& settings);

// Whether `item` starts a style variant ("<VARIANT>").
bool is_variant_keyword(std::string_view item);

}  // namespace colvane
