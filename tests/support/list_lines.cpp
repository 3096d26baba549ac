// Whole-line check of list files written by the command.
#include "support/list_lines.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zel::test {

std::vector<std::string> list_entries(std::string_view bytes, std::string_view what) {
  std::vector<std::string> entries;
  while (!bytes.empty()) {
    const auto end = bytes.find("\r\n");
    const std::string_view line = bytes.substr(0, end);
    if (end == std::string_view::npos || line.find_first_of("\r\n") != std::string_view::npos) {
      ADD_FAILURE() << what << ": not made of whole CR LF lines at '" << line << "'";
      break;
    }
    entries.emplace_back(line);
    bytes.remove_prefix(end + 2);
  }
  return entries;
}

std::vector<std::string> sorted_entries(std::string_view bytes, std::string_view what) {
  std::vector<std::string> entries = list_entries(bytes, what);
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace zel::test
