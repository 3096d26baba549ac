// Starting a program on Windows as the site's pages do: CreateProcessW with the program's path as the
// application name and a command line whose first token is argv[0], in a given working directory.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// The command line that hands `argv` to a program's start-up code unchanged, in the active code
// page: argv[0] by the program-name rule (quoted when it holds a blank), the others quoted by
// the usual rule wherever they hold a blank, a tab or a double quote.
std::string command_line(const std::vector<std::string>& argv);

// The text in UTF-16, converted from the active code page.
std::wstring wide(const std::string& bytes);

// A started process with its standard output and error going to two files.
struct ChildProcess {
  HANDLE process = nullptr;
  HANDLE thread = nullptr;
  std::filesystem::path out;
  std::filesystem::path err;
};

// Starts `program` (searched for in PATH when it holds no separator) suspended, in `directory`,
// with `argv` and NAME=value `environment` entries added to this process's own; standard input
// empty, output and error into files in `spool` named after `tag`. process is nullptr on failure.
ChildProcess start_suspended(const std::string& program, const std::filesystem::path& directory,
                             const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                             const std::filesystem::path& spool, const std::string& tag);

// The same with the command line given in UTF-16 as it stands, for names no code page holds.
ChildProcess start_suspended_line(const std::string& program, const std::filesystem::path& directory, std::wstring line,
                                  const std::vector<std::string>& environment, const std::filesystem::path& spool,
                                  const std::string& tag);

// Lets it run, waits for it, and gives its exit status (the 32-bit exit code as an int).
int finish(ChildProcess& child);

}  // namespace zel::test
