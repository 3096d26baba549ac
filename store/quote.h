// How the store's names and paths are shown in a message: one line, saying what is really there.
#pragma once

#include <string>
#include <string_view>

namespace zel::store {

// `text` for a one-line message: bytes outside printable ASCII as "\r", "\n", "\t" or "\xNN",
// and '\' as "\\", so that what is shown is always one line and says what is really there.
// Example: printable("a\tb\\") == "a\\tb\\\\".
[[nodiscard]] std::string printable(std::string_view text);

// `text` printable and in single quotes, as every message names a file, a path or a token:
// quoted("g 1") == "'g 1'".
[[nodiscard]] std::string quoted(std::string_view text);

}  // namespace zel::store
