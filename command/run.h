// The command from its argument vector to its exit status.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/system_calls.h"
#include "program/descriptor.h"
#include "zel/store.h"

namespace zel {

// Exit statuses of dobby-register.
using store::exit_completed;  // the run ended; the status file holds its result
using store::exit_usage;      // missing or short tokens; the status file holds -1
inline constexpr int exit_no_status = platform::exit_status_unwritable;  // the status file could not be written (-1)
inline constexpr int exit_info = 0;                                      // --help or --version

// The exit statuses as --help lists them and the manual pages must: the one list of them.
inline constexpr std::array<program::ExitStatus, 4> exit_statuses{{
    {exit_info, "--help or --version"},
    {exit_completed,
     "the run completed (its result is in TimeExec.dat); also --help or --version whose output "
     "could not be written"},
    {exit_usage, "a usage error: wrong or missing tokens (-1 in TimeExec.dat)"},
    {exit_no_status, "TimeExec.dat could not be written, or is not a regular file"},
}};

// What dobby-register says of itself (program/descriptor.h).
[[nodiscard]] const program::Descriptor& descriptor();

// The --help text, its refusals and exit statuses made from ZEL_REFUSALS and exit_statuses.
[[nodiscard]] std::string usage_text();

// Runs one registration: builds the data directory table, writes "1" to the status file, reads
// the four tokens, registers, and writes the result to the status file. `unheld` as
// read_tokens takes it: a token the system could not hand over exactly is refused (result -1).
int run(int argc, const char* const* argv, const std::string* unheld = nullptr);

}  // namespace zel
