// The info file: its first line names the site's pelu directory.
#include <string>

#include "paths/settings_text.h"
#include "zel/lists.h"
#include "zel/paths.h"

namespace zel {

std::string get_pelu_dir() {
  std::string value = "/pelu/";
  // An empty file has no first line and keeps the default, as do a byte-order mark alone and a
  // first line too long to be a path; a bare line end gives "".
  detail::for_each_settings_line(info_file_path, [&](const Line& line) {
    if (!line.cut && !(line.text.empty() && line.end == LineEnd::none)) value.assign(line.text);
    return false;
  });
  return value;
}

std::string info_file_fault() {
  return detail::for_each_settings_line(info_file_path, [](const Line&) { return false; });
}

}  // namespace zel
