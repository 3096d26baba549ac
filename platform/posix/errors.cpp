// Error texts on POSIX systems: the seam's own values' from their table, else the C library's.
#include <cstring>

#include "platform/system_calls.h"

namespace zel::platform {

const char* error_text(int error) noexcept {
  switch (error) {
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
