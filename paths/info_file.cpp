// The info file: its first line names the site's pelu directory.
#include <string>

#include "paths/line_reader.h"
#include "zel/paths.h"

namespace zel {

std::string get_pelu_dir() {
  std::string value = "/pelu/";
  // An empty file has no first line and keeps the default; a bare line end gives "".
  detail::for_each_line(info_file_path, [&](std::string_view line) {
    value.assign(line);
    return false;
  });
  return value;
}

}  // namespace zel
