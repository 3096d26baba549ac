// The info file: its first line names the site's pelu directory.
#include <string>

#include "paths/line_reader.h"
#include "zel/paths.h"

namespace zel {

std::string get_pelu_dir() {
  std::string value = "/pelu/";
  // An empty file has no first line and keeps the default, as does a first line too long to be
  // a path; a bare line end gives "".
  detail::for_each_line(info_file_path, [&](std::string_view line, bool too_long) {
    if (!too_long) value.assign(line);
    return false;
  });
  return value;
}

}  // namespace zel
