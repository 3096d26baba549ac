// Handles, UTF-16 paths and error codes on Windows, shared by the seam's files.
#include "platform/windows/handles.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/windows/code_page.h"

namespace zel::platform {

int errno_of(DWORD error) noexcept {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

int descriptor_of(HANDLE handle) noexcept {
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  if (value < 0 || value > 0x7FFFFFF0 || (value & 3) != 0) {
    ::CloseHandle(handle);
    errno = EMFILE;
    return -1;
  }
  return static_cast<int>(value);
}

int fail() noexcept {
  errno = errno_of(::GetLastError());
  return -1;
}

int fail_on(const std::wstring& path) noexcept {
  const DWORD error = ::GetLastError();
  errno = errno_of(error);
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  } else if (error == ERROR_PATH_NOT_FOUND) {
    for (std::size_t end = path.find_last_of(L"/\\"); end != std::wstring::npos && end > 0;
         end = path.find_last_of(L"/\\", end - 1)) {
      const DWORD attributes = attributes_of(path.substr(0, end));
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) errno = ENOTDIR;
      break;
    }
  }
  return -1;
}

bool wide_path(const char* path, std::wstring& wide) noexcept {
  const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) return false;
  try {
    wide.resize(static_cast<std::size_t>(length));
  } catch (...) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length) == length;
}

HANDLE open_handle(const char* path, DWORD access, DWORD disposition, DWORD flags) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) {
    fail();
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail_on(wide);
  return handle;
}

std::string narrow(const wchar_t* text) {
  // Never a look-alike, which would be another name: a character the code page lacks is '?'.
  std::string bytes;
  std::uint32_t unheld = 0;
  (void)exact_narrow(text, bytes, unheld);
  return bytes;
}

}  // namespace zel::platform
