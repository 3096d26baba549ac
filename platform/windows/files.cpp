// Files and directories on Windows: opening, reading, writing, locking, flushing, moving.
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/call.h"
#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "platform/windows/fault_table.h"
#include "platform/windows/handles.h"

namespace zel::platform {
namespace {

// The list lock's byte range: one byte far past any real list's end, so that the lock, which
// Windows enforces on reads and writes of the range, never stands in anybody's way.
constexpr FileOffset lock_offset = FileOffset{1} << 62;

// open_regular's road; with `unfollowed`, a reparse point at the path is opened as itself and
// refused; the file's link count in `links` when asked for.
int open_regular_file(const char* path, OpenMode mode, bool unfollowed, std::int64_t* links = nullptr) noexcept {
  // Binary always: every CR LF is the program's own, none comes from a text-mode translation.
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode == OpenMode::write) {
    access = GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
  } else if (mode == OpenMode::append) {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
  } else if (mode == OpenMode::append_existing) {
    access = GENERIC_READ | GENERIC_WRITE;
  } else if (mode == OpenMode::update) {
    access = GENERIC_READ | GENERIC_WRITE;
  }
  const HANDLE handle =
      open_handle(path, access, disposition, FILE_ATTRIBUTE_NORMAL | (unfollowed ? FILE_FLAG_OPEN_REPARSE_POINT : 0));
  if (handle == INVALID_HANDLE_VALUE) {
    // Linux opens a directory for reading, and then finds it is no regular file.
    if (errno == EISDIR && mode == OpenMode::read) errno = error_not_regular_file;
    return -1;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  const bool told = (unfollowed || links != nullptr) && ::GetFileInformationByHandle(handle, &information);
  if (links != nullptr && !told) {
    const int error = errno_of(::GetLastError());
    ::CloseHandle(handle);
    errno = error;
    return -1;
  }
  if (unfollowed && (!told || (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)) {
    ::CloseHandle(handle);
    errno = error_symbolic_link;
    return -1;
  }
  // A device (CON, NUL, COM1, a pipe) is no regular file; opening one does not block.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    errno = error_not_regular_file;
    return -1;
  }
  if (links != nullptr) *links = information.nNumberOfLinks;
  const int fd = descriptor_of(handle);
  const bool appends = mode == OpenMode::append || mode == OpenMode::append_existing;
  return fd < 0 ? -1 : fd | (appends ? append_bit : 0);
}

}  // namespace

int open_regular(const char* path, OpenMode mode) noexcept { return open_regular_file(path, mode, false); }

int open_unfollowed(const char* path, OpenMode mode) noexcept { return open_regular_file(path, mode, true); }

int open_unfollowed_at(int dir, const char* name, OpenMode mode, std::int64_t& links) noexcept {
  return open_regular_file(path_in(dir, name).c_str(), mode, true, &links);
}

int close_file(int fd) noexcept { return ::CloseHandle(handle_of(fd)) ? 0 : fail(); }

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) noexcept {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle_of(fd), buffer, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return fail();
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t read_at(int fd, void* buffer, std::size_t size, FileOffset offset) noexcept {
  DWORD got = 0;
  OVERLAPPED overlapped = at_offset(offset);
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle_of(fd), buffer, want, &got, &overlapped)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail();
  }
  return static_cast<std::ptrdiff_t>(got);
}

int write_all(int fd, const void* data, std::size_t size) noexcept {
  const HANDLE handle = handle_of(fd);
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    BOOL done;
    if ((fd & append_bit) != 0) {
      // The offset that means "at the file's end", as a file opened to append writes on POSIX.
      OVERLAPPED at_end{};
      at_end.Offset = 0xFFFFFFFFu;
      at_end.OffsetHigh = 0xFFFFFFFFu;
      done = ZEL_CALL(WriteFile)(handle, next, chunk, &written, &at_end);
    } else {
      done = ZEL_CALL(WriteFile)(handle, next, chunk, &written, nullptr);
    }
    if (!done) return fail();
    if (written == 0) {  // a zero-byte write of a non-empty buffer means no room
      errno = ENOSPC;
      return -1;
    }
    next += written;
    size -= written;
  }
  return 0;
}

int truncate_file(int fd, FileOffset length) noexcept {
  const HANDLE handle = handle_of(fd);
  LARGE_INTEGER position;
  position.QuadPart = length;
  if (!::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return fail();
  return ZEL_CALL(SetEndOfFile)(handle) ? 0 : fail();
}

int sync_file(int fd) noexcept { return ZEL_CALL(FlushFileBuffers)(handle_of(fd)) ? 0 : fail(); }

int lock_exclusive(int fd) noexcept {
  OVERLAPPED range = at_offset(lock_offset);
  return ZEL_CALL(LockFileEx)(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) ? 0 : fail();
}

int try_lock_exclusive(int fd) noexcept {
  OVERLAPPED range = at_offset(lock_offset);
  if (::LockFileEx(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range)) return 0;
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? 1 : fail();
}

FileOffset regular_file_size(int fd) noexcept {
  const HANDLE handle = handle_of(fd);
  LARGE_INTEGER size;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

FileOffset file_position(int fd) noexcept {
  LARGE_INTEGER zero{};
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(handle_of(fd), zero, &position, FILE_CURRENT)) return fail();
  return position.QuadPart;
}

int set_file_position(int fd, FileOffset offset) noexcept {
  LARGE_INTEGER position;
  position.QuadPart = offset;
  return ::SetFilePointerEx(handle_of(fd), position, nullptr, FILE_BEGIN) ? 0 : fail();
}

int sync_directory(const char* path) noexcept {
  // A directory opened for writing with backup semantics is the one directory handle Windows
  // lets FlushFileBuffers act on.
  const HANDLE handle = open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const bool flushed = ZEL_CALL(FlushFileBuffers)(handle) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (flushed) return 0;
  errno = errno_of(error);
  return -1;
}

int sync_parent_directory(std::string_view path) noexcept {
  try {
    return sync_directory(parent_directory(path).c_str());
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int list_directory(const char* path, const std::function<void(std::string_view, FileKind)>& on_entry) {
  std::wstring pattern;
  if (!wide_path(path, pattern)) return fail();
  pattern.pop_back();  // the NUL that wide_path counts
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : fail();
  int result = 0;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    on_entry(narrow(entry.cFileName), kind_of(entry.dwFileAttributes));
  } while (::FindNextFileW(search, &entry));
  if (::GetLastError() != ERROR_NO_MORE_FILES) result = fail();
  ::FindClose(search);
  return result;
}

int list_directory_at(int dir, const std::function<void(std::string_view, FileKind)>& on_entry) {
  return list_directory(path_in(dir, "").c_str(), on_entry);
}

int move_noreplace(const char* from, const char* to) noexcept {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide_path(from, wide_from) || !wide_path(to, wide_to)) return fail();
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file: of two moves to one target
  // one wins and the other fails with ERROR_ALREADY_EXISTS, leaving its file where it was.
  return ZEL_CALL(MoveFileExW)(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : fail_on(wide_to);
}

int move_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  return move_noreplace(path_in(from_dir, from).c_str(), path_in(to_dir, to).c_str());
}

int remove_second_name(int, const char*, int, const char*) noexcept { return 1; }

int move_replace(const char* from, const char* to) noexcept {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide_path(from, wide_from) || !wide_path(to, wide_to)) return fail();
  return ::MoveFileExW(wide_from.c_str(), wide_to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ? 0
                                                                                                               : fail();
}

}  // namespace zel::platform
