// What the seam does alike on every system, composed from its own calls.
#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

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

}  // namespace zel::platform
