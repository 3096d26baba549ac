// The active code page as the store's encoding: exact conversions only.
#include "platform/windows/code_page.h"

#include <windows.h>

#include <algorithm>
#include <array>

namespace zel::platform {

bool exact_narrow(std::wstring_view wide, std::string& bytes, std::uint32_t& unheld) {
  bytes.clear();
  unheld = 0;
  if (wide.empty()) return true;
  const int wide_length = static_cast<int>(wide.size());
  // No look-alikes; the default character marks what has none. UTF-8 (code page 65001) takes
  // neither flag and holds everything but a lone surrogate, which the round trip below finds.
  const UINT code_page = ::GetACP();
  const DWORD flags = code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
  BOOL defaulted = FALSE;
  BOOL* const used_default = code_page == CP_UTF8 ? nullptr : &defaulted;
  const int length = ::WideCharToMultiByte(CP_ACP, flags, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  if (length > 0) {
    bytes.resize(static_cast<std::size_t>(length));
    ::WideCharToMultiByte(CP_ACP, flags, wide.data(), wide_length, bytes.data(), length, nullptr, used_default);
  }
  // Whatever the flags promise, the bytes must read back as the very characters: the first one
  // that does not is the one the code page cannot hold.
  if (length > 0 && defaulted == FALSE && wide_text(bytes) == wide) return true;
  std::string one;
  BOOL one_defaulted = FALSE;
  for (std::size_t k = 0; k < wide.size(); ++k) {
    const bool pair =
        k + 1 < wide.size() && wide[k] >= 0xD800 && wide[k] < 0xDC00 && wide[k + 1] >= 0xDC00 && wide[k + 1] < 0xE000;
    const std::wstring_view character = wide.substr(k, pair ? 2 : 1);
    one_defaulted = FALSE;
    const int size = static_cast<int>(character.size());
    std::array<char, 16> buffer{};
    const int made =
        ::WideCharToMultiByte(CP_ACP, flags, character.data(), size, buffer.data(), static_cast<int>(buffer.size()),
                              nullptr, code_page == CP_UTF8 ? nullptr : &one_defaulted);
    one.assign(buffer.data(), static_cast<std::size_t>(std::max(made, 0)));
    if (made <= 0 || one_defaulted != FALSE || wide_text(one) != character) {
      unheld = pair ? 0x10000 + ((static_cast<std::uint32_t>(wide[k]) - 0xD800) << 10) +
                          (static_cast<std::uint32_t>(wide[k + 1]) - 0xDC00)
                    : static_cast<std::uint32_t>(wide[k]);
      break;
    }
    if (pair) ++k;
  }
  if (unheld == 0) unheld = 0xFFFD;  // each character alone is held, yet not all of them together
  return false;
}

std::wstring wide_text(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int byte_length = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byte_length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  if (length > 0) ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byte_length, wide.data(), length);
  return wide;
}

bool text_from_utf16(std::u16string_view text, std::string& bytes, std::uint32_t& unheld) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the same 16-bit units
  return exact_narrow({reinterpret_cast<const wchar_t*>(text.data()), text.size()}, bytes, unheld);
}

bool text_from_utf8(std::string_view text, std::string& bytes, std::uint32_t& unheld) {
  bytes.clear();
  unheld = 0;
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;  // no UTF-8
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return exact_narrow(wide, bytes, unheld);
}

std::string text_to_utf8(std::string_view bytes) {
  const std::wstring wide = wide_text(bytes);
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string names_encoding() { return "code page " + std::to_string(::GetACP()); }

}  // namespace zel::platform
