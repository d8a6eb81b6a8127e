// The README's tour, run as written: its setup line, then every "$ " command
// of its examples in one scratch directory, each command's standard output
// compared with the lines the README shows under it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness.h"

namespace blackbox {
namespace {

struct Command {
  std::string line;      // without the "$ "
  std::string expected;  // the lines shown under it, each with "\n"
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The tour, and the examples of the command line: from each heading to the
// next heading of the same level.
std::vector<std::string> tour_lines() {
  std::vector<std::string> all = lines_of(source_file("README.md"));
  std::vector<std::string> tour;
  bool inside = false;
  for (const std::string& line : all) {
    // The command line's examples run in the same directory, after the tour.
    if (line.rfind("## ", 0) == 0) inside = line == "## A tour" || line == "## The command line";
    if (inside) tour.push_back(line);
  }
  return tour;
}

// The "$ " commands of the tour's fenced blocks, in order.
std::vector<Command> tour_commands(const std::vector<std::string>& tour) {
  std::vector<Command> commands;
  bool fenced = false;
  bool in_output = false;
  for (const std::string& line : tour) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      in_output = false;
      continue;
    }
    if (!fenced) continue;
    if (line.rfind("$ ", 0) == 0) {
      commands.push_back({line.substr(2), ""});
      in_output = true;
    } else if (in_output) {
      commands.back().expected += line + "\n";
    }
  }
  return commands;
}

// Runs `script` with bash in `dir`, the built colvane first on the path;
// returns its standard output.
std::string run_shell(const Sandbox& box, const std::string& dir, const std::string& script) {
  box.write("command.sh", script + "\n");
  std::string binary = COLVANE_BINARY;
  std::string bin_dir = binary.substr(0, binary.rfind('/'));
  std::string shell = "cd '" + dir + "' && PATH='" + bin_dir + "':\"$PATH\" bash '" +
                      box.path("command.sh") + "' </dev/null";
  std::string out;
  if (FILE* pipe = ::popen(shell.c_str(), "r")) {
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) out.append(block, got);
    ::pclose(pipe);
  }
  return out;
}

TEST(Readme, TourRunsAsShown) {
  std::vector<std::string> tour = tour_lines();
  ASSERT_FALSE(tour.empty()) << "no \"## A tour\" in README.md";

  // The setup line copies from the source tree into /tmp/tour; here the
  // copy goes to the sandbox instead.
  Sandbox box;
  const std::string setup_prefix = "mkdir /tmp/tour && ";
  std::string setup;
  for (const std::string& line : tour) {
    if (line.rfind(setup_prefix, 0) == 0) setup = line;
  }
  ASSERT_FALSE(setup.empty()) << "no setup line in the tour";
  const std::string tour_dir = box.path("tour");
  for (size_t at; (at = setup.find("/tmp/tour")) != std::string::npos;) {
    setup.replace(at, 9, tour_dir);
  }
  run_shell(box, COLVANE_SOURCE_DIR, setup);

  std::vector<Command> commands = tour_commands(tour);
  ASSERT_GE(commands.size(), 4u);
  for (const Command& command : commands) {
    EXPECT_EQ(run_shell(box, tour_dir, command.line), command.expected) << "$ " << command.line;
  }

  // What the tour says the runs leave behind.
  EXPECT_EQ(box.read("tour/GRADES.NEW"), source_file("examples/GRADES.OUT"));
  EXPECT_EQ(box.read("tour/LEDGER.PRG"), source_file("examples/LEDGER.OUT"));
  EXPECT_EQ(box.read("tour/STOCK.PAS"), source_file("examples/STOCK.OUT"));
  EXPECT_EQ(box.read("tour/GRADES.ERR"),
            crlf({"LOOP without DO in line  17",
                  "Expecting NEXT... missing WHILE structure in line  14",
                  "Unbalanced Quotes in line  27",
                  "Expecting END FUNCTION... missing FUNCTION structure in line  34"}));
  EXPECT_FALSE(box.exists("tour/A!TEMP!!.TMP"));
}

}  // namespace
}  // namespace blackbox
