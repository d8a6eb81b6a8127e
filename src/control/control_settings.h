// ControlSettings: what a control file tells the line engine. Filled by the
// loader, which builds the keyword index last; only read after that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control/capabilities.h"
#include "control/keyword_index.h"

namespace colvane {

enum class CaseMode : int { none = 0, upper = 1, lower = -1 };
enum class CommentPlacement { in, out };

// The indentation step without a "<TABS>" item, or after one that is not a
// number.
inline constexpr std::int64_t kDefaultStep = 3;

// The <INDENT> and <OUTDENT> entries of one style variant.
struct VariantStructureLists {
  std::vector<std::string> indent;
  std::vector<std::string> outdent;
};

struct ControlSettings {
  KeywordLists lists;
  std::int64_t indent_step = kDefaultStep;
  // Like the entries: upper case, no blank at either end.
  std::string inline_marker;
  CaseMode case_mode = CaseMode::none;
  CommentPlacement comment_placement = CommentPlacement::in;
  bool error_file = false;
  // Of `lists`, as they stand when loading ends.
  KeywordIndex index;
  // The capabilities for real code; none in use unless a keyword of theirs
  // stands in the control file.
  Capabilities capabilities;
  // Style variants ("<VARIANT>"), each the whole settings with one variant's
  // items; these settings are the first of them. Empty without variants.
  std::vector<ControlSettings> variants;
  // Of a style variant: its own items (those after its <VARIANT>) all went
  // to the <INDENT>, <OUTDENT> and <INOUTDENT> lists, so that it differs
  // from the other variants by the entries at the end of those lists alone.
  bool own_items_listed_only = true;
  // Of style variants: which one these settings are (0: the first, as
  // without variants), how many <INDENT> entries every variant has alike
  // at the start of its list, and every variant's structure lists. A
  // structure that a file under one variant leaves open may meet a later
  // file under another, which knows an opener of the first one's own by
  // its text.
  std::uint32_t variant_number = 0;
  std::size_t shared_openers = static_cast<std::size_t>(-1);
  std::shared_ptr<const std::vector<VariantStructureLists>> variant_lists;
};

// Whether the control file uses any capability for real code: then lines go
// through the statement engine, one at a time and in order.
inline bool uses_capabilities(const ControlSettings& settings) {
  return settings.capabilities.in_use;
}

}  // namespace colvane
