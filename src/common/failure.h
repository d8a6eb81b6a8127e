// Failures that stop a run, as values. Every operation that can fail returns
// an Error (what went wrong) or a Status (what went wrong and where); the run
// driver turns a failed Status into the failure-stop text and exit status 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace colvane {

enum class Error : std::uint8_t {
  none,
  file_not_found,
  path_not_found,
  file_already_open,
  bad_file_name,
  access_error,       // "Path/File access error"
  permission_denied,
  too_many_files,
  disk_full,
  device_io_error,
  input_past_end,
  overflow,
  illegal_function_call,
  out_of_string_space,
  out_of_memory,
};

// The message the failure stop shows for `error` ("Disk full", ...).
std::string_view error_message(Error error);

// A failure site: a fixed code location per place that can stop the run,
// shown as "SSSS:OOOO" (the high and low 16 bits).
enum class Site : std::uint32_t {
  none = 0,
  load_control_open = 0x0102'0010,
  load_control_read = 0x0102'0024,
  load_control_tabs = 0x0102'0058,
  input_open = 0x0101'0110,
  input_changed = 0x0101'0118,
  input_read = 0x0101'0134,
  input_is_error_file = 0x0101'0142,
  output_same_as_input = 0x0101'0150,
  output_create = 0x0101'0166,
  output_write = 0x0101'0182,
  output_close = 0x0101'019A,
  console_hold = 0x0101'01B4,
  error_file_same = 0x0103'0204,
  error_file_create = 0x0103'0218,
  error_file_write = 0x0103'0236,
  replace_lock = 0x0104'0300,
  replace_delete_check = 0x0104'0314,
  replace_check = 0x0104'0320,
  replace_rename = 0x0104'0332,
  summary_delete = 0x0104'0356,
  file_list_search = 0x0105'0410,
  out_of_memory = 0x0101'03F0,
};

struct Status {
  Error error = Error::none;
  Site site = Site::none;

  bool ok() const { return error == Error::none; }
};

inline Status fail(Error error, Site site) { return Status{error, site}; }

// The failure-stop line without its surrounding line ends:
// "<message> in module COLVANE  at address SSSS:OOOO".
std::string failure_text(const Status& status);

// The same line in a fixed buffer, made without allocating, for the stop
// that running out of memory calls for.
struct FixedText {
  char bytes[96] = {};
  std::size_t size = 0;
};
FixedText failure_text_fixed(const Status& status);

}  // namespace colvane
