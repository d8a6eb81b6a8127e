// The name of the error file that copies a run's diagnostics.
#pragma once

#include <string>
#include <string_view>

namespace colvane {

// The error-file name for the first input file of a run: the file name
// without its directory, up to its first "." (whole when it has none), then
// ".ERR", or ".err" when that stem has lower-case letters and no upper-case
// ones. "IN.BAS" gives "IN.ERR", "../src/foo.bas" gives "foo.err".
std::string error_file_name(std::string_view input_name);

}  // namespace colvane
