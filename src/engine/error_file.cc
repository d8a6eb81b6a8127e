/*
 * Works out the error file's name purely from the input path's text, without touching the disk.
 */
#include "engine/error_file.h"

namespace colvane {

std::string error_file_name(std::string_view input_name) {
  std::size_t slash = input_name.rfind('/');
  std::string_view name = slash == std::string_view::npos ? input_name : input_name.substr(slash + 1);
  std::string_view stem = name.substr(0, name.find('.'));
  bool lower = false;
  bool upper = false;
  for (char c : stem) {
    lower = lower || (c >= 'a' && c <= 'z');
    upper = upper || (c >= 'A' && c <= 'Z');
  }
  std::string result(stem);
  // Mixed case or no ASCII letters at all gives upper case: "Foo.bas" becomes "Foo.ERR", "12.bas"
  // becomes "12.ERR", and ".bas", whose stem is empty, just ".ERR".
  result += lower && !upper ? ".err" : ".ERR";
  return result;
}

}  // namespace colvane
