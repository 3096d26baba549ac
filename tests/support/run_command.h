// Runs dobby-register as a process, as the site does, and collects what it reports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

struct CommandRun {
  int exit_status = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Executes the built command in `directory` with exactly `argv` as its argument vector, argv[0]
// included (the site passes the file-name token there). No standard input.
CommandRun run_command(const std::filesystem::path& directory, const std::vector<std::string>& argv);

// The conventional form: argv[0] is the program's path, then `arguments`.
CommandRun run_command_typed(const std::filesystem::path& directory, const std::vector<std::string>& arguments);

}  // namespace zel::test
