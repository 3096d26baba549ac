// Narrow texts in the active code page as UTF-16, for the Windows files of the seam beside system_calls.cpp.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace zel::platform {

// `text` converted from the active code page; false (GetLastError set) when it cannot be.
inline bool wide_text(std::string_view text, std::wstring& wide) noexcept {
  wide.clear();
  if (text.empty()) return true;
  const int size = static_cast<int>(text.size());
  const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return false;
  try {
    wide.resize(static_cast<std::size_t>(length));
  } catch (...) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) == length;
}

// The errno value of the last Win32 error, by the seam's one mapping (system_calls.cpp).
int errno_of_last_error() noexcept;

}  // namespace zel::platform
