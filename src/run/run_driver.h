// One run of Colvane from the command line to the exit status.
#pragma once

namespace colvane {

// Runs Colvane on the program's arguments and returns the exit status: 0 at a
// normal end and after the usage text, 1 after a missing control or input
// file and after every failure stop.
int run(int argc, char** argv);

}  // namespace colvane
