// Byte search on POSIX systems: the C library's memmem.
#include "platform/byte_search.h"

#include <cstring>

namespace zel::platform {

const char* find_bytes(const char* data, std::size_t size, std::string_view text) noexcept {
  return static_cast<const char*>(::memmem(data, size, text.data(), text.size()));
}

}  // namespace zel::platform
