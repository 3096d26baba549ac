// The staged upload's file calls on Windows: a new file under a name of its own, and the move over FileData.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/system_calls.h"
#include "platform/windows/wide_text.h"

namespace zel::platform {
namespace {

int fail() noexcept {
  errno = errno_of_last_error();
  return -1;
}

}  // namespace

int create_new_file(const char* path) noexcept {
  std::wstring wide;
  if (!wide_text(path, wide)) return fail();
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail();
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  if (value < 0 || value > 0x7FFFFFF0 || (value & 3) != 0) {  // as open_regular: refused rather than misread
    ::CloseHandle(handle);
    ::DeleteFileW(wide.c_str());
    errno = EMFILE;
    return -1;
  }
  return static_cast<int>(value);
}

int rename_replace(const char* from, const char* to) noexcept {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide_text(from, wide_from) || !wide_text(to, wide_to)) return fail();
  return ::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                               : fail();
}

int remove_file(const char* path) noexcept {
  std::wstring wide;
  if (!wide_text(path, wide)) return fail();
  return ::DeleteFileW(wide.c_str()) ? 0 : fail();
}

}  // namespace zel::platform
