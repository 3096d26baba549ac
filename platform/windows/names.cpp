// Names on Windows: paths in the active code page, and the names Windows rewrites, reserves or folds.
#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/system_calls.h"

namespace zel::platform {

std::string path_bytes(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int wide_length = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::filesystem::path path_from_bytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int byte_length = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byte_length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byte_length, wide.data(), length);
  return std::filesystem::path(std::move(wide));
}

namespace {

wchar_t ascii_upper(wchar_t c) noexcept { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Whether Windows maps a file of this name to a device in every directory, by its own rule: the
// name up to its first dot, trailing blanks dropped ("CON .txt" is CON), in any case, is CON, PRN,
// AUX, NUL, CONIN$, CONOUT$, or COM or LPT with a digit 0 to 9 or a superscript 1, 2 or 3 (bytes
// 0xB9, 0xB2, 0xB3 in code page 1252; compared in UTF-16, so in any code page that has them).
bool is_device_name(std::string_view name) {
  std::wstring stem = path_from_bytes(name.substr(0, name.find('.'))).native();
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  if (stem.size() > 7) return false;
  for (wchar_t& c : stem) c = ascii_upper(c);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (stem == device) return true;
  }
  if (stem.size() != 4 || (stem.compare(0, 3, L"COM") != 0 && stem.compare(0, 3, L"LPT") != 0)) return false;
  const wchar_t number = stem[3];
  return (number >= L'0' && number <= L'9') || number == L'\u00b9' || number == L'\u00b2' || number == L'\u00b3';
}

}  // namespace

bool same_file_name(std::string_view a, std::string_view b) noexcept {
  return a == b || name_case_key(a) == name_case_key(b);
}

std::string_view reserved_name_reason(std::string_view name) noexcept {
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return "holds a character Windows forbids in names";
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return "ends in a dot or a blank, which Windows drops";
  if (is_device_name(name)) return "is a device name on Windows";
  return {};
}

}  // namespace zel::platform
