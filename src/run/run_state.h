// What one run holds from its start to its end: the settings, the run-wide
// structure stack, the console and the files open at any moment. The failure
// stop closes whatever is open here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "control/control_settings.h"
#include "engine/diagnostics.h"
#include "engine/structure_stack.h"
#include "fs/descriptor.h"
#include "fs/temp_file.h"
#include "fs/text_file.h"

namespace colvane {

inline constexpr const char* kTempFileName = "A!TEMP!!.TMP";

// A replacement written, waiting for its batch's owner and mode, sync,
// rename and directory sync. Until then it stays this user's and 0600, so
// that one a killed run leaves is private and swept by the next run.
struct StagedReplacement {
  TempFile temp;
  OutputFile output;   // still open, its buffer given back
  std::string target;  // the name in temp.directory it replaces
  FileState expected;  // what stands at `target`, as the run opened it
  UniqueFd source;     // the input, whose owner, mode and attributes it takes
};

// Replacements in place go in batches: each file written under the fixed
// name, then moved to a hidden name of its own; then for all of them their
// owners and modes, their syncs side by side, their renames in order, and
// one directory sync. A batch is bounded by files (and by the descriptors
// the process may hold: two a file) and by bytes.
inline constexpr std::size_t kBatchFiles = 256;
inline constexpr std::uint64_t kBatchBytes = 64u << 20;

struct RunState {
  Console console;
  ControlSettings settings;
  StructureStack stack;
  Diagnostics diagnostics;

  FileId control_id;         // the control file, which the error file must not replace
  bool replacement = false;  // the output is the temporary file
  bool in_place = false;     // two words: the inputs the mask finds, in its directory
  std::string output_name;   // as typed
  std::string work_directory;  // in place: where the mask looked, as resolved ("" current)
  UniqueFd work_dir;           // in place: that directory, opened once
  std::string output_path;     // where the current copy-mode or scratch output was made
  std::size_t workers = 1;     // for the line pipeline; 1: the line loop alone

  InputFile input;
  std::string input_path;     // the input as opened (in place: in the work directory)
  bool input_ctrl_z = false;  // set by the pipeline: the input's text ended at a Ctrl-Z
  std::uint64_t input_ctrl_z_at = 0;  // and that Ctrl-Z's offset in the file
  OutputFile output;          // the output, or in a replacement the temporary file
  TempFile temp;              // in a replacement: where the temporary file lies
  std::string target;         // in a replacement: the name in temp.directory it replaces
  bool batching = false;      // in place: replacements wait in `batch`
  std::vector<StagedReplacement> batch;
  std::uint64_t batch_bytes = 0;
  std::size_t batch_files = kBatchFiles;  // the most a batch holds here
  bool swept = false;  // in place: the hidden files left by killed runs are gone

  std::string error_path;     // where the error file goes, from when it is settled; "" for none
  OutputFile error_file;
  bool error_file_created = false;

  // Set by the command line's options.
  bool scratch_output = false;     // --check, --diff: the text goes to a file no name reaches
  bool standard_input = false;     // the input is standard input
  bool standard_output = false;    // the text goes to standard output
  bool gnu_messages = false;       // diagnostics as FILE:LINE: message
  std::string message_name;        // the file at hand, as FILE in such messages
  std::vector<std::string> message_names;  // every file's, by the stack's file numbers
  std::int64_t diagnostic_count = 0;
  std::string control_name;  // as typed, for the line a failure writes on standard error
  std::string input_name;
};

}  // namespace colvane
