// The rules for the names a registration files a pattern under, and how names are shown in messages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zel {

// Longest accepted values and composed paths, in bytes.
inline constexpr std::size_t max_file_name = 1023;
inline constexpr std::size_t max_value = 255;  // group, pattern name, comment
inline constexpr std::size_t max_path = 255;

// The store's fixed names: the group list in the pattern directory and the staged upload.
inline constexpr std::string_view group_list_name = "dobegrouplist";
inline constexpr std::string_view staged_name = "FileData";

enum class NameKind { file, group };

// Why `name` cannot be a file name (or a group name) of the store, or "" when it can. Refused:
// empty; longer than its limit ("is 300 bytes long; at most 255"); holding CR or LF, '/' or '\',
// or a comma (the detail line "FILE,GROUP,COMMENT" could not be split again); "." or ".."; and
// for a group, the group list's own name.
[[nodiscard]] std::string name_refusal(NameKind kind, std::string_view name);

// Why `comment` cannot be a comment, or "": longer than max_value, or holding CR or LF.
[[nodiscard]] std::string comment_refusal(std::string_view comment);

// `text` for a one-line message: bytes outside printable ASCII as "\r", "\n", "\t" or "\xNN",
// and '\' as "\\", so that what is shown is always one line and says what is really there.
[[nodiscard]] std::string printable(std::string_view text);

// "is N bytes long; at most LIMIT".
[[nodiscard]] std::string too_long(std::size_t size, std::size_t limit);

}  // namespace zel
