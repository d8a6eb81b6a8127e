/*
 * Appends keywords to a list, filing each one's position under its first byte.
 */
#include "control/control_settings.h"

namespace colvane {

void add_entry(KeywordList& list, std::string entry) {
  if (entry.empty()) return;
  auto first = static_cast<unsigned char>(entry[0]);
  // Runs before the append, while size() is still the new entry's position.
  list.by_first_byte[first].push_back(static_cast<std::uint32_t>(list.entries.size()));
  list.entries.push_back(std::move(entry));
}

}  // namespace colvane
