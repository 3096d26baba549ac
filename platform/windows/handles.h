// What the Windows seam's files share: descriptors as handles, UTF-16 paths from the active code
// page, and Windows error codes mapped to the errno values that Linux gives.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/system_calls.h"

namespace zel::platform {

// A descriptor is the handle's value, whose two lowest bits Windows leaves to the program; the
// lowest marks a file opened to append.
constexpr int append_bit = 1;

// The descriptor of an open handle; −1 with EMFILE, the handle closed, for a value that could not
// be read back as one (never seen: refused rather than misread).
int descriptor_of(HANDLE handle) noexcept;

inline HANDLE handle_of(int fd) noexcept {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd & ~3));  // NOLINT(performance-no-int-to-ptr)
}

// The kind of a file by its attributes, a link or junction (a reparse point) not followed: `other`,
// as a device is.
inline FileKind kind_of(DWORD attributes) noexcept {
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) return FileKind::other;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
}

// The errno value Linux gives for what the Windows error code says.
int errno_of(DWORD error) noexcept;

// Fails with the errno value of the last Windows error: always −1.
int fail() noexcept;

// Fails for an operation on `path` as Linux would: Windows says "path not found" where a
// directory of the path is a file (Linux: ENOTDIR) and "access denied" for opening a directory
// as a file (Linux: EISDIR). Always −1.
int fail_on(const std::wstring& path) noexcept;

// Flushes the directory at `path`, so that entries created or removed in it are on disk. 0 or −1
// with errno (files.cpp).
int sync_directory(const char* path) noexcept;

// The directory at `path` opened as itself: INVALID_HANDLE_VALUE with errno,
// error_symbolic_link for a reparse point when `unfollowed`, ENOTDIR for anything but a
// directory. No FILE_SHARE_DELETE: while it is open the directory can be neither renamed nor
// removed, nor replaced by a link (opened_directories.cpp).
HANDLE hold_directory(const char* path, bool unfollowed) noexcept;

inline DWORD attributes_of(const std::wstring& path) noexcept { return ::GetFileAttributesW(path.c_str()); }

// The path in UTF-16, converted from the active code page as the site's own programs name their
// files; never given the "\\?\" prefix, so that a path means what it means to them.
bool wide_path(const char* path, std::wstring& wide) noexcept;

// The wide text in the active code page.
std::string narrow(const wchar_t* text);

// The path of the entry `name` of the open directory `dir` (working_directory: `name` itself),
// composed from the whole path the directory was opened by (opened_directories.cpp), which the open
// handle keeps naming it; the directory itself for an empty name; "" for no open directory.
std::string path_in(int dir, const char* name);

// Every share flag: another program's open never waits for or fails on ours, nor ours on theirs.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file opened, or INVALID_HANDLE_VALUE with errno set.
HANDLE open_handle(const char* path, DWORD access, DWORD disposition, DWORD flags) noexcept;

inline OVERLAPPED at_offset(FileOffset offset) noexcept {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return overlapped;
}

}  // namespace zel::platform
