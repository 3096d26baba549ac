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
  if (error != 0) {
    ::CloseHandle(handle);
    errno = error;
    return -1;
  }
  return descriptor_of(handle);
}

namespace {

// The directory that `target` (a full path) stands in, opened as itself and held so that nobody
// may rename or delete it until the handle is closed: INVALID_HANDLE_VALUE with errno, which is
// error_symbolic_link for a reparse point.
HANDLE hold_directory_of(const std::wstring& target) noexcept {
  const std::size_t slash = target.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    errno = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  const std::wstring directory = target.substr(0, slash);
  const HANDLE handle =
      ::CreateFileW(directory.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail_on(directory);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    ::CloseHandle(handle);
    errno = error_symbolic_link;
    return INVALID_HANDLE_VALUE;
  }
  return handle;
}

}  // namespace

int move_held(int fd, const char* /*from*/, const char* to) noexcept {
  std::wstring target;
  if (!rename_target(to, target)) return fail();
  // Held through the move, so that it cannot be swapped for a link that leads the file elsewhere.
  const HANDLE directory = hold_directory_of(target);
  if (directory == INVALID_HANDLE_VALUE) return -1;
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;  // one of two moves to one target wins, the other fails
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, target.data(), name_bytes);
  const bool moved =
      ::SetFileInformationByHandle(handle_of(fd), FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != 0;
  const int error = moved ? 0 : errno_of(::GetLastError());
  ::CloseHandle(directory);
  if (moved) return 0;
  errno = error;
  return -1;
}

}  // namespace zel::platform
