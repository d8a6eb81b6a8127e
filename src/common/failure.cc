/*
 * Turns a failed Status into one line of text, the message first and then the site. The formatting
 * happens in a fixed buffer, and the string variant only copies the result.
 */
#include "common/failure.h"

#include <algorithm>
#include <cstdio>

namespace colvane {

std::string_view error_message(Error error) {
  switch (error) {
    case Error::none: return "";
    case Error::file_not_found: return "File not found";
    case Error::path_not_found: return "Path not found";
    case Error::file_already_open: return "File already open";
    case Error::bad_file_name: return "Bad file name";
    case Error::access_error: return "Path/File access error";
    case Error::permission_denied: return "Permission denied";
    case Error::too_many_files: return "Too many files";
    case Error::disk_full: return "Disk full";
    case Error::device_io_error: return "Device I/O error";
    case Error::input_past_end: return "Input past end of file";
    case Error::overflow: return "Overflow";
    case Error::illegal_function_call: return "Illegal function call";
    case Error::out_of_string_space: return "Out of string space";
    case Error::out_of_memory: return "Out of memory";
  }
  // Only a value outside the enumerators gets here; without a default label the compiler can warn
  // about one that lacks a message.
  return "Illegal function call";
}

std::string failure_text(const Status& status) {
  FixedText text = failure_text_fixed(status);
  return std::string(text.bytes, text.size);
}

FixedText failure_text_fixed(const Status& status) {
  FixedText text;
  auto site = static_cast<std::uint32_t>(status.site);
  std::string_view message = error_message(status.error);
  // The precision bounds the message, as a string_view promises no terminator. Site 0x01010110
  // prints as 0101:0110.
  int length = std::snprintf(text.bytes, sizeof text.bytes, "%.*s in module COLVANE  at address %04X:%04X",
                             static_cast<int>(message.size()), message.data(), site >> 16,
                             site & 0xFFFF);
  // snprintf returns the length the full text would need, so a cut line is capped at 95, leaving
  // out the terminator; a negative result gives an empty text.
  text.size = length < 0 ? 0 : std::min(static_cast<std::size_t>(length), sizeof text.bytes - 1);
  return text;
}

}  // namespace colvane
