// The forms of a run, on any system: the command, another program, the checker, the typed form.
#include "support/run_command.h"

namespace zel::test {

CommandRun run_command(const std::filesystem::path& directory, const std::vector<std::string>& argv) {
  return run_exactly(ZEL_COMMAND_PATH, directory, argv);
}

CommandRun run_program(const std::string& program, const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_exactly(program.c_str(), directory, argv);
}

CommandRun run_check(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
  return run_program(ZEL_CHECK_PATH, directory, arguments);
}

CommandRun run_command_typed(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{ZEL_COMMAND_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run_command(directory, argv);
}

}  // namespace zel::test
