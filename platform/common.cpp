// What the seam does alike on every system, composed from its own calls.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace zel::platform {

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
  try {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view name = names[i];
      // The separators as the system reads names (on Windows its characters: in code page 932 the
      // second byte of a character may be 0x5C); a NUL byte is never part of another character.
      if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string_view::npos ||
          name_holds_any(name, "/\\"))
        return false;
    }
  } catch (...) {  // no memory to judge the names in
    return false;
  }
  return true;
}

int remove_tree_at(int dir, const char* name) noexcept {
  const FileStatus status = examine_file_at(dir, name);
  if (status.error != 0) return -1;
  const FileKind kind = status.kind;
  if (kind == FileKind::missing) {
    errno = ENOENT;
    return -1;
  }
  if (kind != FileKind::directory) return remove_file_at(dir, name);
  {
    // Opened where it stands: a link swapped in meanwhile is removed itself, never gone through.
    const int opened = open_directory_at(dir, name);
    if (opened < 0) {
      if (errno != error_symbolic_link) return -1;
      return remove_file_at(dir, name) == 0 || remove_directory_at(dir, name) == 0 ? 0 : -1;
    }
    const FileDescriptor level(opened);
    std::vector<std::string> entries;
    try {
      if (list_directory_at(level.get(), [&](std::string_view entry, FileKind) { entries.emplace_back(entry); }) != 0)
        return -1;
    } catch (...) {
      errno = ENOMEM;
      return -1;
    }
    for (const std::string& entry : entries) {
      if (remove_tree_at(level.get(), entry.c_str()) != 0 && errno != ENOENT) return -1;
    }
  }  // closed first: Windows removes no directory that is held open
  return remove_directory_at(dir, name);
}

}  // namespace zel::platform
