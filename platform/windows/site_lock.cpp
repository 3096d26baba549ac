// The site-wide lock on Windows: a named mutex whose name is the directory's identity on its volume.
//
// A byte-range lock would be enforced on every reader of its file, and a lock file would be one
// more file in the store; a mutex is neither, and Windows hands an abandoned one to the next waiter
// when its owner ends.
#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <string>

#include "platform/system_calls.h"
#include "platform/windows/handles.h"

namespace zel::platform {

SiteLockHandle lock_site(const char* path, unsigned wait_ms) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) {
    errno = errno_of(::GetLastError());
    return -1;
  }
  // Opened with every share flag and no data access: nobody's open of it waits or fails.
  const HANDLE directory =
      ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) {
    errno = errno_of(::GetLastError());
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool known = ::GetFileInformationByHandle(directory, &information) != 0;
  if (!known) errno = errno_of(::GetLastError());
  ::CloseHandle(directory);
  if (!known) return -1;
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    errno = ENOTDIR;
    return -1;
  }
  // The volume's serial number and the directory's file index name it whatever path reached it.
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"Local\\zel-registration-%08lx-%08lx%08lx",
                static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) {
    errno = errno_of(::GetLastError());
    return -1;
  }
  const DWORD waited = ::WaitForSingleObject(mutex, wait_ms);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return reinterpret_cast<SiteLockHandle>(mutex);
  errno = waited == WAIT_TIMEOUT ? ETIMEDOUT : errno_of(::GetLastError());
  ::CloseHandle(mutex);
  return -1;
}

void unlock_site(SiteLockHandle lock) noexcept {
  if (lock == -1) return;
  const auto mutex = reinterpret_cast<HANDLE>(lock);  // NOLINT(performance-no-int-to-ptr)
  ::ReleaseMutex(mutex);
  ::CloseHandle(mutex);
}

}  // namespace zel::platform
