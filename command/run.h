// The command from its argument vector to its exit status.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace zel {

// Exit statuses of dobby-register.
inline constexpr int exit_completed = 1;  // the run ended; the status file holds its result
inline constexpr int exit_usage = 2;      // missing or short tokens; the status file holds -1
inline constexpr int exit_no_status = platform::exit_status_unwritable;  // the status file could not be written (-1)
inline constexpr int exit_info = 0;                                      // --help or --version

// The exit statuses as --help lists them and the manual page must: the one list of them.
struct ExitStatus {
  int status;
  std::string_view meaning;
};
inline constexpr std::array<ExitStatus, 4> exit_statuses{{
    {exit_info, "--help or --version"},
    {exit_completed,
     "the run completed (its result is in TimeExec.dat); also --help or --version whose output "
     "could not be written"},
    {exit_usage, "a usage error: wrong or missing tokens (-1 in TimeExec.dat)"},
    {exit_no_status, "TimeExec.dat could not be written, or is not a regular file"},
}};

// The --help text, its refusals and exit statuses made from refusal_rules and exit_statuses.
[[nodiscard]] std::string usage_text();

// Runs one registration: builds the data directory table, writes "1" to the status file, reads
// the four tokens, registers, and writes the result to the status file. `unheld` as
// read_tokens takes it: a token the system could not hand over exactly is refused (result -1).
int run(int argc, const char* const* argv, const std::string* unheld = nullptr);

}  // namespace zel
