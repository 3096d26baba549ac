// A file held from its check to its move on Windows: opened so that nobody may rename or delete
// it meanwhile, and moved through its own handle into a directory held open, so that what moves
// is what was checked and where it goes is the directory checked.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "platform/windows/handles.h"

namespace zel::platform {

int open_held(int dir, const char* name) noexcept {
  std::wstring wide;
  if (!wide_path(path_in(dir, name).c_str(), wide)) return fail();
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

int move_held(int fd, int /*from_dir*/, const char* /*from*/, int to_dir, const char* to, std::string& /*set_aside*/) {
  // The whole path of the target in its directory, which the caller holds open (open_directory_at),
  // so that it can be neither renamed nor swapped for a link until the move is made: path_in
  // composes it from the whole path that directory was opened by, in the "\\?\" form a rename by
  // handle takes.
  std::wstring target;
  if (!wide_path(path_in(to_dir, to).c_str(), target)) return fail();
  target.pop_back();  // the NUL that wide_path counts
  const std::size_t name_bytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;  // one of two moves to one target wins, the other fails
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(rename->FileName, target.data(), name_bytes);
  if (::SetFileInformationByHandle(handle_of(fd), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()))) {
    return sync_open_directory(to_dir);
  }
  errno = errno_of(::GetLastError());
  return -1;
}

}  // namespace zel::platform
