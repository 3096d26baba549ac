// What a command says of itself, from one small descriptor: its version line, its usage error,
// and the exit statuses and documentation line that end its --help.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zel::program {

// One exit status as --help lists it and the manual pages must.
struct ExitStatus {
  int status;
  std::string_view meaning;
};

struct Descriptor {
  std::string_view name;     // "dobby-register"
  std::string_view version;  // "1.0.0"
  std::span<const ExitStatus> exit_statuses;
  std::size_t status_width;  // the status column's width in --help, its blanks included
};

// "NAME (zel) VERSION\n", the --version text.
[[nodiscard]] std::string version_text(const Descriptor& command);

// A usage error's message: "PROBLEM (try 'NAME --help')".
[[nodiscard]] std::string usage_error(const Descriptor& command, std::string_view problem);

// "Exit status:\n", then "  STATUS MEANING\n" for each, the status padded to status_width.
[[nodiscard]] std::string exit_status_text(const Descriptor& command);

// Where the full documentation is, as the system's users look for it: "Full documentation: man
// NAME\n" on POSIX; on Windows, which has no man, the command's text page in the package.
[[nodiscard]] std::string documentation_line(const Descriptor& command);

// How a program of this system starts another with arguments of its choosing, as a command's
// --help shows the call: execv with an argument vector on POSIX, CreateProcessW with one command
// line on Windows.
enum class ProgramStart { execv, create_process_w };
[[nodiscard]] ProgramStart program_start();

}  // namespace zel::program
