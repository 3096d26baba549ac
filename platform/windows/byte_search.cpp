// Byte search on Windows, whose C library has no memmem: the standard library's.
#include "platform/byte_search.h"

namespace zel::platform {

const char* find_bytes(const char* data, std::size_t size, std::string_view text) noexcept {
  const std::size_t at = std::string_view(data, size).find(text);
  return at == std::string_view::npos ? nullptr : data + at;
}

}  // namespace zel::platform
