// The info file: its first line names the site's pelu directory.
#include <string>

#include "paths/settings_lookup.h"
#include "zel/lists.h"
#include "zel/paths.h"

namespace zel {

std::string get_pelu_dir() {
  std::string value = "/pelu/";
  // An empty file has no first line and keeps the default, as do a byte-order mark alone and a
  // first line too long to be a path; a bare line end gives "".
  for_each_line(info_file_path,
                [&](const Line& line) {
                  const std::string_view text = detail::text_of(line);
                  if (!line.cut && !(text.empty() && line.end == LineEnd::none)) value.assign(text);
                  return false;
                },
                {max_settings_line});
  return value;
}

}  // namespace zel
