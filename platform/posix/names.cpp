// Names on POSIX systems: paths are their bytes, and every name is a name like another; text
// from elsewhere is taken in UTF-8.
#include "platform/system_calls.h"

namespace zel::platform {

std::string path_bytes(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_bytes(std::string_view bytes) { return std::filesystem::path(bytes); }

std::string reserved_name_reason(std::string_view /*name*/) { return {}; }

bool name_holds_any(std::string_view name, std::string_view set) {
  return name.find_first_of(set) != std::string_view::npos;
}

bool same_file_name(std::string_view a, std::string_view b) noexcept { return a == b; }

bool text_from_utf16(std::u16string_view text, std::string& bytes, std::uint32_t& unheld) {
  bytes.clear();
  unheld = 0;
  for (std::size_t k = 0; k < text.size(); ++k) {
    std::uint32_t c = text[k];
    if (c >= 0xD800 && c < 0xE000) {
      const bool pair = c < 0xDC00 && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] < 0xE000;
      if (!pair) {
        unheld = c;  // a lone surrogate
        return false;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++k] - 0xDC00u);
    }
    // UTF-8: one byte below 0x80, else a lead byte and 6 bits in each continuation byte.
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if (c < 0x800) {
      bytes += static_cast<char>(0xC0 | (c >> 6));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes += static_cast<char>(0xE0 | (c >> 12));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      bytes += static_cast<char>(0xF0 | (c >> 18));
      bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return true;
}

std::string names_encoding() { return "UTF-8"; }

bool text_from_utf8(std::string_view text, std::string& bytes, std::uint32_t& unheld) {
  bytes.assign(text);
  unheld = 0;
  return true;
}

std::string text_to_utf8(std::string_view bytes) { return std::string(bytes); }

}  // namespace zel::platform
