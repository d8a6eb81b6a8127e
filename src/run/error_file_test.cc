/*
 * Checks by table how an error file's name follows from an input's name.
 */
#include "run/error_file.h"

#include <gtest/gtest.h>

namespace colvane {
namespace {

TEST(ErrorFileName, Table) {
  // "123" has no letters and "Prog" has both cases, so both take ".ERR"; only a purely lower-case
  // stem takes ".err".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"IN.BAS", "IN.ERR"},       {"prog.bas", "prog.err"}, {"../src/foo.bas", "foo.err"},
      {"Prog.bas", "Prog.ERR"},   {"README", "README.ERR"}, {"A.B.C", "A.ERR"},        {"a.b.c", "a.err"},
      {"123.BAS", "123.ERR"},     {"dir.x/name", "name.err"},
  };
  for (const auto& [input, name] : cases) EXPECT_EQ(error_file_name(input), name) << input;
}

}  // namespace
}  // namespace colvane
