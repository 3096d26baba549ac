// dobby-register: files a staged dobby pattern into the pattern store and records it.

#include "command/run.h"
#include "platform/system_calls.h"

int main(int argc, char** argv) {
  // The tokens as the caller passed them (on Windows, the wide command line's own).
  const zel::platform::CommandTokens passed = zel::platform::command_tokens(argc, argv);
  return zel::run(static_cast<int>(passed.tokens.size()) - 1, passed.tokens.data(), passed.unheld.data());
}
