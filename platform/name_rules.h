// The seam's rules for names and paths that are the same on every system and call nothing: the
// directory that holds an entry, and a character as a message names it. Beside system_calls.h,
// whose parts are the system's calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zel::platform {

// The directory that holds the entry `path` names (a path without a final separator): the part
// before its last separator (path_separators), keeping a separator that stands for the root ("/",
// and on Windows "C:\"), or "." for a bare name.
[[nodiscard]] std::string parent_directory(std::string_view path);

// "U+0141" for a code point.
[[nodiscard]] std::string code_point_text(std::uint32_t code_point);

}  // namespace zel::platform
