#include "common/ascii.h"

#include <gtest/gtest.h>

namespace colvane {
namespace {

TEST(PrintableName, ControlAndEscapeBytesBecomeQuestionMarks) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"FOO.BAS", "FOO.BAS"},
      {"A\x1b]0;owned\x07.BAS", "A?]0;owned?.BAS"},
      {std::string("N\0L", 3), "N?L"},
      {"TAB\tCR\rLF\nDEL\x7f", "TAB?CR?LF?DEL?"},
      {"\xc2\x9b" "2J", "?2J"},             // CSI as UTF-8
      {"\x9b" "2J", "?2J"},                 // CSI as one byte
      {"caf\xc3\xa9.bas", "caf\xc3\xa9.bas"},  // UTF-8 letters stay
      {"\xe2\x82\xac.bas", "\xe2\x82\xac.bas"},
      {"\x82\xe9.BAS", "?\xe9.BAS"},        // 8-bit letters stay, a lone C1 does not
      {"\xc2", "\xc2"},
      {"\xc2\xa0x", "\xc2\xa0x"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable_name(c.name), c.shown) << c.name;
}

}  // namespace
}  // namespace colvane
