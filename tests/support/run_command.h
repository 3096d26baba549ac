// Runs dobby-register as a process, as the site does (or dobby-check), and collects what it reports.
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

// Executes `program` in `directory` with exactly `argv` (argv[0] included); no standard input.
// One implementation per system: fork and exec, or CreateProcessW.
CommandRun run_exactly(const char* program, const std::filesystem::path& directory,
                       const std::vector<std::string>& argv);

// Executes the built command in `directory` with exactly `argv` as its argument vector, argv[0]
// included (the site passes the file-name token there). No standard input.
CommandRun run_command(const std::filesystem::path& directory, const std::vector<std::string>& argv);

// The conventional form: argv[0] is the program's path, then `arguments`.
CommandRun run_command_typed(const std::filesystem::path& directory, const std::vector<std::string>& arguments);

// Executes `program` in `directory` with argv[0] its path, then `arguments`.
CommandRun run_program(const std::string& program, const std::filesystem::path& directory,
                       const std::vector<std::string>& arguments);

// dobby-check, as built, in `directory` with `arguments`.
CommandRun run_check(const std::filesystem::path& directory, const std::vector<std::string>& arguments);

}  // namespace zel::test
