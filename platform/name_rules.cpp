// The seam's rules for names and paths, the same on every system and calling nothing.
#include "platform/name_rules.h"

#include "platform/system_calls.h"

namespace zel::platform {

std::string parent_directory(std::string_view path) {
  const std::size_t slash = path.find_last_of(path_separators);
  if (slash == std::string_view::npos) return ".";
  // The root's separator stays: "/" for "/a", "C:\" for "C:\a" (where "C:" alone would name the
  // drive's working directory).
  const bool root = slash == 0 || (backslash_separates_paths && slash == 2 && path[1] == ':');
  return std::string(path.substr(0, root ? slash + 1 : slash));
}

std::string code_point_text(std::uint32_t code_point) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text = "U+";
  for (int shift = 20; shift >= 0; shift -= 4) {
    if (shift < 16 || (code_point >> shift) != 0) text += digits[(code_point >> shift) & 0xF];
  }
  return text;
}

}  // namespace zel::platform
