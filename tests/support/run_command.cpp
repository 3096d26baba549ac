// The typed form of a run, on any system: the program's path, then the arguments.
#include "support/run_command.h"

namespace zel::test {

CommandRun run_command_typed(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{ZEL_COMMAND_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_command(directory, argv);
}

}  // namespace zel::test
