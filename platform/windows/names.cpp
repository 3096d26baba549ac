// Names on Windows: paths in the active code page, and the names Windows rewrites, reserves or folds.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "platform/windows/code_page.h"

namespace zel::platform {

// Never a look-alike: a character the code page lacks is its default character, '?', which no
// name of Windows holds, so that the path names nothing rather than another file.
std::string path_bytes(const std::filesystem::path& path) {
  std::string bytes;
  std::uint32_t unheld = 0;
  (void)exact_narrow(path.native(), bytes, unheld);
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
bool is_device_name(std::wstring_view name) {
  std::wstring stem(name.substr(0, name.find(L'.')));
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

// The name's characters, or false when its bytes are no text in the active code page (a lead
// byte without its second byte).
bool name_characters(std::string_view name, std::wstring& wide) {
  wide.clear();
  if (name.empty()) return true;
  const int byte_length = static_cast<int>(name.size());
  const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), byte_length, nullptr, 0);
  if (length <= 0) return false;
  wide.resize(static_cast<std::size_t>(length));
  ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name.data(), byte_length, wide.data(), length);
  return true;
}

}  // namespace

bool same_file_name(std::string_view a, std::string_view b) noexcept {
  return a == b || name_case_key(a) == name_case_key(b);
}

bool name_holds_any(std::string_view name, std::string_view set) {
  std::wstring wide;
  if (!name_characters(name, wide)) return name.find_first_of(set) != std::string_view::npos;
  return std::any_of(wide.begin(), wide.end(),
                     [set](wchar_t c) { return c < 0x80 && set.find(static_cast<char>(c)) != std::string_view::npos; });
}

// Judged on the name's UTF-16 characters: in a double-byte code page (932) the second byte of a
// character may equal '\\' or '|' and is no such character.
std::string reserved_name_reason(std::string_view name) {
  std::wstring wide;
  if (!name_characters(name, wide)) return "is not text in code page " + std::to_string(::GetACP());
  for (const wchar_t c : wide) {
    if (c < 0x20) return "holds the control character " + code_point_text(c) + ", which Windows forbids in names";
  }
  if (const std::size_t at = wide.find_first_of(L"<>:\"|?*"); at != std::wstring::npos) {
    return std::string("holds '") + static_cast<char>(wide[at]) + "', which Windows forbids in names";
  }
  if (!wide.empty() && (wide.back() == L'.' || wide.back() == L' ')) {
    return "ends in a dot or a blank, which Windows drops";
  }
  if (is_device_name(wide)) return "is a device name on Windows";
  return {};
}

}  // namespace zel::platform
