// What the seam does alike on every system, composed from its own calls.
#include <cerrno>
#include <string>

#include "platform/system_calls.h"

namespace zel::platform {

int sync_parent_directory(std::string_view path) noexcept {
  const std::size_t slash = path.rfind('/');
  try {
    const std::string directory(slash == std::string_view::npos ? std::string_view(".") : path.substr(0, slash + 1));
    return sync_directory(directory.c_str());
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

std::string current_directory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string() : path_bytes(here);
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
