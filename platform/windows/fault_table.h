// The Win32 calls the seam makes through a table that tests rewrite to make a move, a lock, a
// write or a flush fail (platform/call.h). Every build has it; it holds the real calls.
#pragma once

#include <windows.h>

#include "platform/system_calls.h"

namespace zel::platform {

// The raw calls. Each entry has the signature and the GetLastError contract of the call it names.
struct SystemCalls {
  BOOL(WINAPI* MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
  BOOL(WINAPI* CreateDirectoryW)(LPCWSTR path, LPSECURITY_ATTRIBUTES security);
  BOOL(WINAPI* LockFileEx)(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high, LPOVERLAPPED range);
  BOOL(WINAPI* FlushFileBuffers)(HANDLE file);
  BOOL(WINAPI* WriteFile)(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED at);
  BOOL(WINAPI* SetEndOfFile)(HANDLE file);
};

// The table in use. Tests may overwrite entries and must restore them; nothing is guarded.
SystemCalls& system_calls() noexcept;

// The table of the real calls, for restoring.
const SystemCalls& real_system_calls() noexcept;

}  // namespace zel::platform
