// The seam's rules for names and paths, the same on every system and calling nothing.
#include "platform/name_rules.h"

#include "platform/system_calls.h"

namespace zel::platform {

bool plain_components(const std::string_view* names, std::size_t count) noexcept {
  if (count == 0) return false;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view name = names[i];
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
      return false;
  }
  return true;
}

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
