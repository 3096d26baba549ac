// Names by case on Windows: the upper case of the UTF-16 form, as Windows compares file names; and
// the long names behind short ones.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/system_calls.h"
#include "platform/windows/code_page.h"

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

std::string long_name_of(std::string_view directory, std::string_view name) {
  // Windows makes a short name of a long one as BASIS~N: a name without '~' is its own long name.
  if (name.find('~') == std::string_view::npos) return {};
  std::wstring path = wide_text(std::string(directory) + std::string(name));
  const DWORD size = ::GetLongPathNameW(path.c_str(), nullptr, 0);
  if (size == 0) return {};  // nothing there, or it cannot be told
  std::wstring long_path(size, L'\0');
  const DWORD length = ::GetLongPathNameW(path.c_str(), long_path.data(), size);
  if (length == 0 || length >= size) return {};
  long_path.resize(length);
  const std::size_t slash = long_path.find_last_of(L"/\\");
  const std::wstring last = slash == std::wstring::npos ? long_path : long_path.substr(slash + 1);
  std::string bytes;
  std::uint32_t unheld = 0;
  // A long name the code page cannot hold is still another name: shown with its default characters.
  exact_narrow(last, bytes, unheld);
  return name_case_key(bytes) == name_case_key(name) ? std::string() : bytes;
}

}  // namespace zel::platform
