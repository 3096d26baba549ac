// Files made afresh and removed on Windows.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/system_calls.h"
#include "platform/windows/handles.h"

namespace zel::platform {

int create_new_file(const char* path) noexcept {
  // CREATE_NEW fails on anything that stands there, a link included, and so never follows one.
  const HANDLE handle = open_handle(path, GENERIC_WRITE, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  return descriptor_of(handle);
}

int create_new_file_at(int dir, const char* name) noexcept { return create_new_file(path_in(dir, name).c_str()); }

int remove_directory_at(int dir, const char* name) noexcept {
  std::wstring wide;
  if (!wide_path(path_in(dir, name).c_str(), wide)) return fail();
  return ::RemoveDirectoryW(wide.c_str()) ? 0 : fail_on(wide);
}

int remove_file(const char* path) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) return fail();
  return ::DeleteFileW(wide.c_str()) ? 0 : fail_on(wide);
}

}  // namespace zel::platform
