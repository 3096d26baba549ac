// Every rule by which dobby-register refuses a registration: the one list that its --help and its
// manual pages show.
#pragma once

#include <array>
#include <string_view>

namespace zel::store {

// Every rule by which dobby-register refuses a registration before anything is written, as its
// --help lists them and its manual page must: the one list of them.
inline constexpr std::array<std::string_view, 12> refusal_rules{
    "an empty FILE or GROUP",
    "a FILE or GROUP holding / or \\, a comma, CR or LF, or equal to . or ..",
    "the GROUP dobegrouplist",
    "a COMMENT holding CR or LF",
    "a FILE over 1023 bytes, another value over 255 bytes",
    "a composed path over 255 bytes (this limit decides first), or holding a NUL byte",
    "a name the system cannot hold as it is (on Windows: a device name, a forbidden character, a final dot or blank)",
    "a FILE or GROUP that the store holds in another case only (on Windows)",
    "a store directory that is missing or not a directory",
    "nothing staged and nothing filed yet",
    "a staged upload, or what stands at the target, that is not a regular file",
    "a list, the group directory or the target that is a symbolic link",
};

}  // namespace zel::store
