// Scratch files on Windows: in the temporary directory, deleted by the system when closed.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/system_calls.h"
#include "platform/windows/handles.h"

namespace zel::platform {

int open_scratch_file() noexcept {
  wchar_t directory[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, directory);
  if (length == 0 || length > MAX_PATH) return fail();
  wchar_t name[MAX_PATH + 1];
  if (::GetTempFileNameW(directory, L"zel", 0, name) == 0) return fail();
  // Nobody else may open it; it goes when its handle is closed, also when the program is killed.
  const HANDLE handle = ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const int error = errno_of(::GetLastError());
    ::DeleteFileW(name);
    errno = error;
    return -1;
  }
  return descriptor_of(handle);
}

}  // namespace zel::platform
