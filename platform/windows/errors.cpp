// Error texts and byte search on Windows: the texts Linux prints, so that messages read the same.
#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace zel::platform {

const char* error_text(int error) noexcept {
  // The texts Linux prints, so that a message reads the same on both systems.
  switch (error) {
    case EEXIST:
      return "File exists";
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EBUSY:
      return "Device or resource busy";
    case ENOSPC:
      return "No space left on device";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case ENOTEMPTY:
      return "Directory not empty";
    case EROFS:
      return "Read-only file system";
    case ENAMETOOLONG:
      return "File name too long";
    case EINVAL:
      return "Invalid argument";
    case ENOMEM:
      return "Cannot allocate memory";
    case ENOTSUP:
      return "Operation not supported";
    case EBADF:
      return "Bad file descriptor";
    case EMFILE:
      return "Too many open files";
    case EIO:
      return "Input/output error";
    case error_not_regular_file:
      return "not a regular file";
    case error_no_safe_move:
      return no_safe_move_text;
    case error_replaced:
      return "replaced by another file meanwhile";
    case error_symbolic_link:
      return "it is a symbolic link";
    default:
      return std::strerror(error);
  }
}

const char* find_bytes(const char* data, std::size_t size, std::string_view text) noexcept {
  const std::size_t at = std::string_view(data, size).find(text);
  return at == std::string_view::npos ? nullptr : data + at;
}

}  // namespace zel::platform
