// The Windows console: escape sequences once virtual terminal processing is on, and the console's
// mode put back as it was when the program ends, since the console outlives it.
#include <windows.h>

#include <cstdlib>

#include "platform/system_calls.h"

namespace zel::platform {
namespace {

// The console whose mode this program changed, and the mode it had; nullptr until then.
HANDLE changed_console = nullptr;
DWORD original_mode = 0;

void restore_console_mode() noexcept {
  if (changed_console != nullptr) ::SetConsoleMode(changed_console, original_mode);
}

}  // namespace

bool enable_terminal_escapes(int fd) noexcept {
  const HANDLE console = ::GetStdHandle(fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (::GetConsoleMode(console, &mode) == 0) return false;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  if (::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) == 0) return false;
  // One console is changed at most: output and error on one console share its mode.
  if (changed_console == nullptr) {
    changed_console = console;
    original_mode = mode;
    std::atexit(restore_console_mode);
  }
  return true;
}

}  // namespace zel::platform
