// Whole-line check of list files written by the command.
#include "support/list_lines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/line_rule.h"

namespace zel::test {

std::vector<std::string> list_entries(std::string_view bytes, std::string_view what) {
  std::vector<std::string> entries;
  visit_lines(bytes, [&](const Line& line) {
    if (line.end != "\r\n" || line.text.find('\r') != std::string_view::npos) {
      ADD_FAILURE() << what << ": not made of whole CR LF lines at '" << line.text << line.end << "'";
      return true;
    }
    entries.emplace_back(line.text);
    return false;
  });
  return entries;
}

std::vector<std::string> sorted_entries(std::string_view bytes, std::string_view what) {
  std::vector<std::string> entries = list_entries(bytes, what);
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace zel::test
