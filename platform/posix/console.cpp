// The terminal on POSIX systems: it understands VT100 escape sequences.
#include "platform/system_calls.h"

namespace zel::platform {

bool enable_terminal_escapes(int /*fd*/) noexcept { return true; }

}  // namespace zel::platform
