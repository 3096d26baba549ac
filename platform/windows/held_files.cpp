// A file held from its check to its move on Windows: opened so that nobody may rename or delete
// it meanwhile, and moved through its own handle, so that what moves is what was checked.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "platform/windows/handles.h"

namespace zel::platform {
namespace {

// The path in the form a rename by handle takes: whole, and "\\?\" before it, which the system
// hands on as its own name of the path.
bool rename_target(const char* path, std::wstring& target) {
  std::wstring wide;
  if (!wide_path(path, wide)) return false;
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (length == 0) return false;
  std::wstring full(length, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return false;
  full.resize(written);
  if (full.starts_with(L"\\\\?\\")) {
    target = full;
  } else if (full.starts_with(L"\\\\")) {
    target = L"\\\\?\\UNC\\" + full.substr(2);
  } else {
    target = L"\\\\?\\" + full;
  }
  return true;
}

}  // namespace

int open_held(const char* path) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) return fail();
  // DELETE access for the move through the handle; no FILE_SHARE_DELETE, so that nobody else
  // renames or deletes the file while it is held; the link itself, never what it leads to.
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail_on(wide);
  BY_HANDLE_FILE_INFORMATION information{};
  int error = 0;
  if (!::GetFileInformationByHandle(handle, &information) || ::GetFileType(handle) != FILE_TYPE_DISK) {
    error = error_not_regular_file;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = error_symbolic_link;
  } else if ((information.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    error = error_not_regular_file;
  }
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  if (error == 0 && (value < 0 || value > 0x7FFFFFF0 || (value & 3) != 0)) error = EMFILE;
  if (error != 0) {
    ::CloseHandle(handle);
    errno = error;
    return -1;
  }
  return static_cast<int>(value);
}

int move_held(int fd, const char* /*from*/, const char* to) noexcept {
  std::wstring target;
  if (!rename_target(to, target)) return fail();
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;  // one of two moves to one target wins, the other fails
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, target.data(), name_bytes);
  if (!::SetFileInformationByHandle(handle_of(fd), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
    return fail();
  }
  return 0;
}

}  // namespace zel::platform
