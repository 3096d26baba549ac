// The Windows console: escape sequences once virtual terminal processing is on.
#include <windows.h>

#include "platform/system_calls.h"

namespace zel::platform {

bool terminal_escapes(int fd) noexcept {
  const HANDLE console = ::GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(console, &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

}  // namespace zel::platform
