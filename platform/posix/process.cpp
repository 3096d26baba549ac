// The process on POSIX systems: its tokens, its standard streams, its terminal.
#include <unistd.h>

#include <algorithm>

#include "platform/system_calls.h"

namespace zel::platform {

std::vector<const char*> command_tokens(int argc, const char* const* argv) {
  std::vector<const char*> tokens(argv, argv + std::max(argc, 0));
  tokens.push_back(nullptr);
  return tokens;
}

void binary_standard_streams() noexcept {}

bool is_terminal(int fd) noexcept { return ::isatty(fd) == 1; }

}  // namespace zel::platform
