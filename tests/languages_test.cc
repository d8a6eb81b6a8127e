// The shipped control files on their sample programs: each sample reindented
// in copy mode gives its .OUT file byte for byte, and the console shows the
// diagnostics that the control file's note explains.
#include <gtest/gtest.h>

#include "harness.h"

namespace blackbox {
namespace {

struct Sample {
  const char* control;
  const char* input;
  const char* output;
  const char* console;
};

const Sample kSamples[] = {
    {"BASIC.CTL", "GRADES.BAS", "GRADES.OUT",
     "Processing GRADES.BAS  Line  42\n"
     "LOOP without DO in line  17\n"
     "Expecting NEXT... missing WHILE structure in line  14\n"
     "Expecting END FUNCTION... missing FUNCTION structure in line  34\n"},
    {"XBASE.CTL", "LEDGER.PRG", "LEDGER.OUT",
     "Processing LEDGER.PRG  Line  34\n"
     "Expecting ENDDO... missing DO CASE structure in line  11\n"
     "NEXT without FOR in line  33\n"},
    {"PASCAL.CTL", "STOCK.PAS", "STOCK.OUT",
     "Processing STOCK.PAS  Line  55\n"
     "Expecting END... missing BEGIN structure in line  41\n"},
};

TEST(Languages, SamplesGiveTheirResults) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.input);
    Sandbox box;
    box.write(sample.control, source_file(std::string("lang/") + sample.control));
    box.write(sample.input, source_file(std::string("examples/") + sample.input));
    Result result = box.run({sample.control, sample.input, sample.output});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out, sample.console);
    EXPECT_EQ(box.read(sample.output), source_file(std::string("examples/") + sample.output));
  }
}

// A reindented result is a fixed point: run again, it comes back unchanged
// and in place leaves the file as it is.
TEST(Languages, ResultsAreStableInPlace) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE(sample.output);
    Sandbox box;
    const std::string result = source_file(std::string("examples/") + sample.output);
    box.write(sample.control, source_file(std::string("lang/") + sample.control));
    box.write(sample.output, result);
    Result run = box.run({sample.control, sample.output});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(box.read(sample.output), result);
  }
}

}  // namespace
}  // namespace blackbox
