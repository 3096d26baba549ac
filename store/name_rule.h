// The rules a registration's names and values must keep, and the list of every refusal.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zel::store {

enum class NameKind { file, group };

// Why `name` cannot be a file name (or a group name) of the store, or "" when it can. Refused:
// empty; longer than its limit ("is 300 bytes long; at most 255"); holding CR or LF, '/' or '\',
// or a comma (the detail line "FILE,GROUP,COMMENT" could not be split again); "." or ".."; for a
// group, the group list's own name; and a name the system cannot hold as it says
// (platform::reserved_name_reason).
[[nodiscard]] std::string name_refusal(NameKind kind, std::string_view name);

// Why `comment` cannot be a comment, or "": longer than max_value, or holding CR or LF.
[[nodiscard]] std::string comment_refusal(std::string_view comment);

// "is N bytes long; at most LIMIT".
[[nodiscard]] std::string too_long(std::size_t size, std::size_t limit);

// Every rule by which dobby-register refuses a registration before anything is written, as its
// --help lists them and its manual page must: the one list of them.
inline constexpr std::array<std::string_view, 12> refusal_rules{
    "an empty FILE or GROUP",
    "a FILE or GROUP holding / or \\, a comma, CR or LF, or equal to . or ..",
    "the GROUP dobegrouplist",
    "a COMMENT holding CR or LF",
    "a FILE over 1023 bytes, another value over 255 bytes",
    "a composed path over 255 bytes (this limit decides first), or holding a NUL byte",
    "a name the system cannot hold as it is (on Windows: a character the code page lacks, a device name, a forbidden "
    "or "
    "control character, a final dot or blank)",
    "a FILE or GROUP that the store holds in another case only, or a short (8.3) name of one it holds (on Windows)",
    "a store directory that is missing or not a directory",
    "nothing staged and nothing filed yet",
    "a staged upload, or what stands at the target, that is not a regular file",
    "a list, the group directory or the target that is a symbolic link",
};

}  // namespace zel::store
