// dobby-register: files a staged dobby pattern into the pattern store and records it.
#include <vector>

#include "command/run.h"
#include "platform/system_calls.h"

int main(int argc, char** argv) {
  // The tokens as the system hands them over (on Windows, the narrow command line's own).
  const std::vector<const char*> tokens = zel::platform::command_tokens(argc, argv);
  return zel::run(static_cast<int>(tokens.size()) - 1, tokens.data());
}
