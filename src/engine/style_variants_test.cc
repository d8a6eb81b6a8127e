#include "engine/style_variants.h"

#include <gtest/gtest.h>

#include "engine_test_util.h"

namespace colvane {
namespace {

using testing_util::settings_from;
using Lines = std::vector<std::string>;

std::size_t pick(const ControlSettings& settings, const Lines& file) {
  VariantScore score;
  start_scoring(score, settings, StructureStack{});
  for (const std::string& line : file) score_line(score, settings, line);
  return best_variant(score);
}

// CASE one level under SELECT CASE, or at its level: each file keeps its own.
TEST(StyleVariants, EachFileTakesTheVariantItsIndentationFollows) {
  ControlSettings settings = settings_from(
      "<WORDS>,<INDENT>,SELECT CASE,<OUTDENT>,END SELECT,"
      "<VARIANT>,<SIBLING>,CASE,<UNDER>,SELECT CASE,<VARIANT>,<INOUTDENT>,CASE");
  ASSERT_EQ(settings.variants.size(), 2u);
  EXPECT_EQ(settings.variants[0].capabilities.siblings.size(), 1u);
  EXPECT_EQ(settings.variants[1].lists[ListKind::in_out].entries, Lines{"CASE"});
  EXPECT_TRUE(settings.variants[1].capabilities.siblings.empty());
  const Lines under = {"SELECT CASE k", "    CASE 1", "        x", "END SELECT"};
  const Lines level = {"SELECT CASE k", "CASE 1", "    x", "END SELECT"};
  const Lines flat = {"SELECT CASE k", "CASE 1", "x", "END SELECT"};
  EXPECT_EQ(pick(settings, under), 0u);
  EXPECT_EQ(pick(settings, level), 1u);
  // Nothing indented: the first.
  EXPECT_EQ(pick(settings, flat), 0u);
}

}  // namespace
}  // namespace colvane
