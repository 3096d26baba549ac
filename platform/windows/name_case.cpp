// Names by case on Windows: the upper case of the UTF-16 form, as Windows compares file names.
#include <windows.h>

#include <string>

#include "platform/system_calls.h"

namespace zel::platform {

std::string name_case_key(std::string_view name) {
  const std::wstring wide = path_from_bytes(name).native();
  std::wstring upper = wide;
  const int size = static_cast<int>(wide.size());
  // The invariant locale: the system's own case table, with no language's special rules (the
  // Turkish dotless i), as the file systems use it.
  const int length = size == 0 ? 0
                               : ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, nullptr, 0,
                                                 nullptr, nullptr, 0);
  if (length > 0) {
    upper.assign(static_cast<std::size_t>(length), L'\0');
    ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), size, upper.data(), length, nullptr, nullptr,
                    0);
  }
  return {reinterpret_cast<const char*>(upper.data()), upper.size() * sizeof(wchar_t)};
}

}  // namespace zel::platform
