// The command from its argument vector to its exit status.
#pragma once

#include "platform/system_calls.h"

namespace zel {

// Exit statuses of dobby-register.
inline constexpr int exit_completed = 1;  // the run ended; the status file holds its result
inline constexpr int exit_usage = 2;      // missing or short tokens; the status file holds -1
inline constexpr int exit_no_status = platform::exit_status_unwritable;  // the status file could not be written (-1)
inline constexpr int exit_info = 0;                                      // --help or --version

// Runs one registration: builds the data directory table, writes "1" to the status file, reads
// the four tokens, registers, and writes the result to the status file.
int run(int argc, const char* const* argv);

}  // namespace zel
