// The process on POSIX systems: its tokens, its standard streams, its terminal.
#include <unistd.h>

#include <algorithm>

#include "platform/system_calls.h"

namespace zel::platform {

CommandTokens command_tokens(int argc, const char* const* argv) {
  CommandTokens result;
  result.tokens.assign(argv, argv + std::max(argc, 0));
  result.tokens.push_back(nullptr);
  result.unheld.resize(static_cast<std::size_t>(std::max(argc, 0)));  // bytes are names as they are
  return result;
}

void binary_standard_streams() noexcept {}

bool is_terminal(int fd) noexcept { return ::isatty(fd) == 1; }

}  // namespace zel::platform
