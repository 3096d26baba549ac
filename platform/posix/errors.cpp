// Error texts and byte search on POSIX systems: the C library's own.
#include <cstring>

#include "platform/system_calls.h"

namespace zel::platform {

const char* error_text(int error) noexcept {
  if (error == error_not_regular_file) return "not a regular file";
  if (error == error_no_safe_move) return no_safe_move_text;
  if (error == error_replaced) return "replaced by another file meanwhile";
  if (error == error_symbolic_link) return "it is a symbolic link";
  return std::strerror(error);
}

const char* find_bytes(const char* data, std::size_t size, std::string_view text) noexcept {
  return static_cast<const char*>(::memmem(data, size, text.data(), text.size()));
}

}  // namespace zel::platform
