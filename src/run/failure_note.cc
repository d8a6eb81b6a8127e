/*
 * Turns the Status of a stopped run into one line of text. The site chooses which name from the
 * run state the line is about; the site, and after it the error, choose a hint. The run may have
 * stopped before some names were set, so an empty one is replaced by another. A full disk while
 * writing OUT.BAS gives "colvane: OUT.BAS: ", the error's message, then "(make room on the file
 * system)".
 */
#include "run/failure_note.h"

#include "run/error_file.h"

namespace colvane {

namespace {

// The file that the step at `site` worked on.
std::string subject(const RunState& run, Site site) {
  switch (site) {
    case Site::load_control_open:
    case Site::load_control_read:
    case Site::load_control_tabs:
      return run.control_name;
    case Site::output_same_as_input:
    case Site::output_create:
    case Site::output_write:
    case Site::output_close:
      // The path is preferred once it is set; until then the output's name stands in.
      return run.standard_output       ? "standard output"
             : run.output_path.empty() ? run.output_name
                                       : run.output_path;
    case Site::error_file_same:
    case Site::error_file_create:
    case Site::error_file_write:
      // When settle_error_file cannot resolve the name, error_path is not yet set, so the name is
      // worked out again from the input's.
      return run.error_path.empty() ? error_file_name(run.input_name) : run.error_path;
    case Site::console_hold:
      return "console";
    case Site::summary_delete:
      return kTempFileName;
    case Site::out_of_memory:
      // Memory can run out before any input is named; the program's own name then fills the place.
      return run.input_name.empty() ? "colvane" : run.input_name;
    default:
      return run.input_name.empty() ? run.control_name : run.input_name;
  }
}

// What to do, or what it means, where it is plain; the step tells apart
// the runs' own files that "File already open" stands for.
std::string advice(Site site, Error error) {
  // The site is tried before the error, so file_already_open at error_file_same gets the hint
  // about the error file's name, not the general one below.
  switch (site) {
    case Site::output_same_as_input:
      return "the output is the input or the control file; name another output";
    case Site::input_changed:
      return "the file changed while the run was at it; run again";
    case Site::input_is_error_file:
    case Site::error_file_same:
      return "the error file's name is taken by a link or by another file of this run";
    case Site::replace_check:
      return "the file or its temporary file changed while the run was at it; run again";
    default:
      break;
  }
  switch (error) {
    case Error::file_already_open:
      return "it is one of this run's own files (control file, input, output or error file), or "
             "the temporary file of another run";
    case Error::bad_file_name:
      return "several files match this name but for letter case; type it as it stands";
    case Error::access_error:
      return "the file is read-only, or its directory cannot be written";
    case Error::permission_denied:
      return "see the permissions of the file and of its directory";
    case Error::disk_full:
      return "make room on the file system";
    case Error::path_not_found:
      return "a directory on the way does not exist";
    case Error::out_of_memory:
      return "a line longer than the memory the run may have, perhaps";
    // An empty hint makes failure_note leave out the parentheses too.
    default:
      return "";
  }
}

}  // namespace

std::string failure_note(const RunState& run, const Status& status) {
  std::string note = "colvane: " + subject(run, status.site) + ": ";
  note += error_message(status.error);
  std::string hint = advice(status.site, status.error);
  if (!hint.empty()) note += " (" + hint + ")";
  return note;
}

}  // namespace colvane
