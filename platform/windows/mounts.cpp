// The file system under a path on Windows: its volume, the volume's file system and whether the
// network reaches it.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/system_calls.h"

namespace zel::platform {
namespace {

std::wstring wide(const char* bytes) {
  const int size = ::MultiByteToWideChar(CP_ACP, 0, bytes, -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes, -1, text.data(), size);
  text.resize(static_cast<std::size_t>(size - 1));
  return text;
}

std::string narrow(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.resize(static_cast<std::size_t>(size - 1));
  return bytes;
}

}  // namespace

int file_system_of(const char* path, MountFacts& facts) {
  const std::wstring name = wide(path);
  wchar_t full[MAX_PATH + 1] = {};
  wchar_t volume[MAX_PATH + 1] = {};
  wchar_t type[MAX_PATH + 1] = {};
  if (name.empty() || ::GetFullPathNameW(name.c_str(), MAX_PATH, full, nullptr) == 0 ||
      ::GetVolumePathNameW(full, volume, MAX_PATH) == 0 ||
      ::GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, nullptr, type, MAX_PATH) == 0) {
    errno = ENOENT;
    return -1;
  }
  facts.mount_point = narrow(volume);
  facts.source = facts.mount_point;
  facts.type = narrow(type);
  facts.options.clear();
  facts.remote = ::GetDriveTypeW(volume) == DRIVE_REMOTE || (full[0] == L'\\' && full[1] == L'\\');
  return 0;
}

std::string client_arguments(const MountFacts&) { return {}; }

// A volume is named by its path on Windows, and a held directory cannot be moved from it.
int file_system_of_open(int /*fd*/, const char* path, MountFacts& facts) { return file_system_of(path, facts); }

}  // namespace zel::platform
