// What the two commands do alike as programs: one line per message on standard error under the
// program's name, and --help and --version on standard output with their write checked.
#pragma once

#include <initializer_list>
#include <string_view>

namespace zel::program {

// Writes "PROGRAM: ", the pieces end to end, and LF to standard error, in one write, so that
// lines of runs at once never interleave within a line.
void report(std::string_view program, std::initializer_list<std::string_view> pieces);

// Writes `text` (a --help or --version text) to standard output and flushes it: `done` when all
// of it was written, else, after "PROGRAM: write error: REASON" (the GNU tools' message), `failed`.
[[nodiscard]] int print_info(std::string_view program, std::string_view text, int done, int failed);

}  // namespace zel::program
