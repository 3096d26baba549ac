// The seam's rules for names and paths that are the same on every system and call nothing: which
// names are plain components, the directory that holds an entry, and a character as a message
// names it. Beside system_calls.h, whose parts are the system's calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::platform {

// True when there is at least one name and each is one plain component: not empty, "." or "..",
// and without '/', '\' or a NUL byte (open_beneath's check on both systems).
[[nodiscard]] bool plain_components(const std::string_view* names, std::size_t count) noexcept;

// The directory that holds the entry `path` names (a path without a final separator): the part
// before its last separator (path_separators), keeping a separator that stands for the root ("/",
// and on Windows "C:\"), or "." for a bare name.
[[nodiscard]] std::string parent_directory(std::string_view path);

// "U+0141" for a code point.
[[nodiscard]] std::string code_point_text(std::uint32_t code_point);

}  // namespace zel::platform
