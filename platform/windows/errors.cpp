// Error texts on Windows: the seam's own values' from their table, else the texts Linux prints.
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
#define ZEL_PRIVATE_ERROR_TEXT(name, value, text) \
  case name:                                      \
    return text;
      ZEL_PRIVATE_ERRORS(ZEL_PRIVATE_ERROR_TEXT)
#undef ZEL_PRIVATE_ERROR_TEXT
    default:
      return std::strerror(error);
  }
}

}  // namespace zel::platform
