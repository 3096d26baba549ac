// Files opened beneath a directory on Windows: each directory on the way is opened as itself (a
// reparse point is refused, not followed) and held without delete sharing, so that it cannot be
// renamed or replaced until the file below it is open.
#include <windows.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "platform/windows/code_page.h"
#include "platform/windows/handles.h"

namespace zel::platform {
namespace {

bool ends_in_separator(std::string_view path) {
  if (path.empty()) return true;
  const std::wstring wide = wide_text(path);
  return !wide.empty() && (wide.back() == L'/' || wide.back() == L'\\');
}

}  // namespace

int open_beneath(const char* root, const std::string_view* names, std::size_t count) noexcept {
  if (!plain_components(names, count)) {
    errno = EINVAL;
    return -1;
  }
  std::vector<HANDLE> held;
  std::string path(root);
  int fd = -1;
  for (std::size_t i = 0; i <= count; ++i) {
    if (i == count) {
      fd = open_unfollowed(path.c_str(), OpenMode::read);
      break;
    }
    const HANDLE directory = hold_directory(path.c_str(), i > 0);
    if (directory == INVALID_HANDLE_VALUE) break;
    held.push_back(directory);
    // A separator after each name, and after the root unless it ends in one, judged on its last
    // character: in code page 932 the last byte of a name may be 0x5C and is no separator.
    if (i > 0 || !ends_in_separator(path)) path += '\\';
    path.append(names[i]);
  }
  const int error = errno;
  for (const HANDLE directory : held) ::CloseHandle(directory);
  errno = error;
  return fd;
}

int identify_file(int fd, FileIdentity& identity) noexcept {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle_of(fd), &information)) return fail();
  identity.device = information.dwVolumeSerialNumber;
  identity.file = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  identity.size = (std::uint64_t{information.nFileSizeHigh} << 32) | information.nFileSizeLow;
  const std::uint64_t ticks =
      (std::uint64_t{information.ftLastWriteTime.dwHighDateTime} << 32) | information.ftLastWriteTime.dwLowDateTime;
  identity.modified_ns = (static_cast<std::int64_t>(ticks) - 116444736000000000) * 100;
  return 0;
}

}  // namespace zel::platform
