// The climb prefix from the working directory to the site's root, and the two relative paths.
#include <algorithm>
#include <string>

#include "zel/paths.h"

namespace zel {

std::string climb_prefix(std::string_view zel_root) {
  const auto slashes = std::ranges::count(zel_root, '/');
  std::string prefix;
  for (std::ptrdiff_t level = 1; level < slashes; ++level) prefix += "../";
  if (!prefix.empty()) prefix.pop_back();
  return prefix;
}

std::string get_relative_qrd_path() { return climb_prefix(get_zel_root()) + get_qrd_dir(); }
std::string get_relative_data_path() { return climb_prefix(get_zel_root()) + get_data_root(); }

}  // namespace zel
