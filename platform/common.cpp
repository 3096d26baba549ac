// What the seam does alike on every system, composed from its own calls.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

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

int sync_parent_directory(std::string_view path) noexcept {
  try {
    return sync_directory(parent_directory(path).c_str());
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

bool is_connection_error(int error) noexcept {
  switch (error) {
    case EIO:
    case ENOTCONN:
    case ETIMEDOUT:
    case ECONNABORTED:
    case ECONNREFUSED:
    case ECONNRESET:
    case EHOSTUNREACH:
    case ENETDOWN:
    case ENETRESET:
    case ENETUNREACH:
    case ENOLINK:
#ifdef ESTALE
    case ESTALE:
#endif
#ifdef EBADFD  // a descriptor the server no longer knows, after it started again
    case EBADFD:
#endif
#ifdef EHOSTDOWN
    case EHOSTDOWN:
#endif
#ifdef ECOMM
    case ECOMM:
#endif
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
#ifdef EREMOTEIO
    case EREMOTEIO:
#endif
      return true;
    default:
      return false;
  }
}

std::string current_directory() {
  std::error_code error;
  const std::filesystem::path here = std::filesystem::current_path(error);
  return error ? std::string() : path_bytes(here);
}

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

int remove_tree(const char* path) noexcept {
  try {
    std::error_code error;
    const std::uintmax_t removed = std::filesystem::remove_all(path_from_bytes(path), error);
    if (error) {
      errno = error.default_error_condition().value();
      return -1;
    }
    if (removed != 0) return 0;
    errno = ENOENT;
  } catch (...) {
    errno = ENOMEM;
  }
  return -1;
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
