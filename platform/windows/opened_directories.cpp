// Directories opened where they stand on Windows: held open so that nobody may rename or remove
// them meanwhile, which keeps the path each was opened by naming it; every name in one is composed
// from that path. (The system's own path of a handle, GetFinalPathNameByHandleW, is not used: wine
// gives none for a path longer than MAX_PATH.)
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/call.h"
#include "platform/system_calls.h"
#include "platform/windows/fault_table.h"
#include "platform/windows/handles.h"

namespace zel::platform {
namespace {

// The path each open directory was opened by, by descriptor: set at each open, so that a value
// that Windows hands out again names the directory opened last under it.
struct OpenedPaths {
  std::mutex lock;
  std::unordered_map<int, std::string> by_descriptor;
};

OpenedPaths& opened_paths() {
  static OpenedPaths paths;
  return paths;
}

// A file time (100 ns since 1601) in seconds since 1970.
std::int64_t unix_seconds(FILETIME time) noexcept {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000u) - 11644473600;
}

// The directory's descriptor, its path remembered; −1 with errno.
int remember(HANDLE handle, std::string path) noexcept {
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const int fd = descriptor_of(handle);
  if (fd < 0) return -1;
  try {
    OpenedPaths& paths = opened_paths();
    const std::lock_guard<std::mutex> held(paths.lock);
    paths.by_descriptor[fd] = std::move(path);
  } catch (...) {
    ::CloseHandle(handle);
    errno = ENOMEM;
    return -1;
  }
  return fd;
}

}  // namespace

HANDLE hold_directory(const char* path, bool unfollowed) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) {
    fail();
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | (unfollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0), nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    fail_on(wide);
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  int error = 0;
  if (!::GetFileInformationByHandle(handle, &information)) {
    error = errno_of(::GetLastError());
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    error = error_symbolic_link;
  } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ENOTDIR;
  }
  if (error == 0) return handle;
  ::CloseHandle(handle);
  errno = error;
  return INVALID_HANDLE_VALUE;
}

std::string path_in(int dir, const char* name) {
  if (dir == working_directory) return name;
  OpenedPaths& paths = opened_paths();
  std::string path;
  {
    const std::lock_guard<std::mutex> held(paths.lock);
    const auto found = paths.by_descriptor.find(dir);
    if (found == paths.by_descriptor.end()) return {};
    path = found->second;
  }
  if (*name != '\0') path.append("\\").append(name);
  return path;
}

int open_directory(const char* path) noexcept {
  // Whole, so that it names the same directory whatever the working directory becomes.
  std::wstring wide;
  if (!wide_path(path, wide)) return fail();
  const DWORD length = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  std::wstring full(length, L'\0');
  const DWORD written = length == 0 ? 0 : ::GetFullPathNameW(wide.c_str(), length, full.data(), nullptr);
  if (written == 0 || written >= length) return fail();
  full.resize(written);
  // In the "\\?\" form, which every call takes and a rename by handle needs, and which no
  // MAX_PATH limits.
  if (!full.starts_with(L"\\\\?\\")) {
    full = full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  }
  try {
    return remember(hold_directory(path, false), narrow(full.c_str()));
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int open_directory_at(int dir, const char* name) noexcept {
  try {
    std::string path = path_in(dir, name);
    const HANDLE handle = hold_directory(path.c_str(), true);
    return remember(handle, std::move(path));
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int make_directory_at(int dir, const char* name) noexcept {
  std::wstring wide;
  if (!wide_path(path_in(dir, name).c_str(), wide)) return fail();
  return ZEL_CALL(CreateDirectoryW)(wide.c_str(), nullptr) ? 0 : fail_on(wide);
}

FileStatus examine_file_at(int dir, const char* name, bool follow) noexcept {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!wide_path(path_in(dir, name).c_str(), wide)) {
    fail();
    return {.error = errno};
  }
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    errno = errno_of(error);
    return {.error = errno};
  }
  const DWORD attributes = data.dwFileAttributes;
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !follow;
  // A reparse point followed is taken for what its own attributes say, a directory or a file.
  return {kind_of(follow ? attributes & ~DWORD{FILE_ATTRIBUTE_REPARSE_POINT} : attributes), link,
          (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow, unix_seconds(data.ftLastWriteTime)};
}

int open_unfollowed_at(int dir, const char* name, OpenMode mode) noexcept {
  return open_unfollowed(path_in(dir, name).c_str(), mode);
}

std::int64_t link_count_at(int dir, const char* name) noexcept {
  std::wstring wide;
  if (!wide_path(path_in(dir, name).c_str(), wide)) return fail();
  const HANDLE handle = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail_on(wide);
  BY_HANDLE_FILE_INFORMATION information{};
  const bool told = ::GetFileInformationByHandle(handle, &information) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (told) return information.nNumberOfLinks;
  errno = errno_of(error);
  return -1;
}

int remove_file_at(int dir, const char* name) noexcept { return remove_file(path_in(dir, name).c_str()); }

int sync_open_directory(int dir) noexcept { return sync_directory(path_in(dir, "").c_str()); }

namespace {

std::string identity_text(const BY_HANDLE_FILE_INFORMATION& information) {
  char text[40];
  std::snprintf(text, sizeof text, "%08lx:%08lx%08lx", static_cast<unsigned long>(information.dwVolumeSerialNumber),
                static_cast<unsigned long>(information.nFileIndexHigh),
                static_cast<unsigned long>(information.nFileIndexLow));
  return text;
}

}  // namespace

std::string file_identity(int fd) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle_of(fd), &information)) return {};
  return identity_text(information);
}

int remove_identified(int dir, const char* name, std::string_view identity) noexcept {
  std::wstring wide;
  if (!wide_path(path_in(dir, name).c_str(), wide)) return fail();
  // Without FILE_SHARE_DELETE, so that the name cannot be given to another file between the look
  // and the removal, which goes through this very handle.
  const HANDLE named =
      ::CreateFileW(wide.c_str(), DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return fail_on(wide);
  BY_HANDLE_FILE_INFORMATION information{};
  int result = 1;
  if (!::GetFileInformationByHandle(named, &information)) {
    result = fail();
  } else if ((information.dwFileAttributes &
              (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0 &&
             identity_text(information) == identity) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    result = ::SetFileInformationByHandle(named, FileDispositionInfo, &disposition, sizeof disposition) ? 0 : fail();
  }
  ::CloseHandle(named);  // the file goes now, or once its holder closes it too
  return result;
}

int names_open_file(int dir, const char* name, int fd) noexcept {
  std::wstring wide;
  if (!wide_path(path_in(dir, name).c_str(), wide)) return fail();
  const HANDLE named = ::CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (named == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    return fail();
  }
  BY_HANDLE_FILE_INFORMATION of_name{};
  BY_HANDLE_FILE_INFORMATION of_open{};
  const bool told =
      ::GetFileInformationByHandle(named, &of_name) && ::GetFileInformationByHandle(handle_of(fd), &of_open);
  const DWORD error = ::GetLastError();
  ::CloseHandle(named);
  if (!told) {
    errno = errno_of(error);
    return -1;
  }
  return of_name.dwVolumeSerialNumber == of_open.dwVolumeSerialNumber &&
                 of_name.nFileIndexHigh == of_open.nFileIndexHigh && of_name.nFileIndexLow == of_open.nFileIndexLow
             ? 1
             : 0;
}

}  // namespace zel::platform
