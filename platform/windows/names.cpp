// Names on Windows: paths in the active code page, and the names Windows rewrites, reserves or folds.
#include <windows.h>

#include <algorithm>
#include <array>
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

char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool same_file_name(std::string_view a, std::string_view b) noexcept {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

std::string_view reserved_name_reason(std::string_view name) noexcept {
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return "holds a character Windows forbids in names";
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return "ends in a dot or a blank, which Windows drops";
  // A device name, bare or with any extension, names the device in every directory.
  const std::string_view stem = name.substr(0, name.find('.'));
  std::array<char, 4> head{};
  if (stem.size() == 3 || stem.size() == 4) {
    for (std::size_t k = 0; k < stem.size(); ++k) head[k] = ascii_upper(stem[k]);
    const std::string_view word(head.data(), 3);
    const bool plain = stem.size() == 3 && (word == "CON" || word == "PRN" || word == "AUX" || word == "NUL");
    const bool numbered = stem.size() == 4 && (word == "COM" || word == "LPT") && head[3] >= '1' && head[3] <= '9';
    if (plain || numbered) return "is a device name on Windows";
  }
  return {};
}

}  // namespace zel::platform
