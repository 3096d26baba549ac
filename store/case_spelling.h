// The spellings the store already holds a name under, where the system does not tell names apart
// by case (Windows): a name that differs from one of them only in case would name the same file.
#pragma once

#include <string>
#include <string_view>

#include "zel/paths.h"

namespace zel::store {

// The first spelling other than `group` itself under which the store holds a group name that the
// system takes for `group`: a line of the group list, or a name in Dobby/, DobbyFile/ or
// DobbyList/, also one whose short (8.3) name `group` is. "" when there is none, and always where names differ by case
// (POSIX). What cannot be read counts as holding nothing: the registration's own steps report it.
[[nodiscard]] std::string group_spelling_in_store(const DataDirs& dirs, std::string_view group);

// The same for `file` in `group`: a line of DobbyFile/GROUP, the file field of a line of
// DobbyList/GROUP, or a name in Dobby/GROUP/.
[[nodiscard]] std::string file_spelling_in_store(const DataDirs& dirs, std::string_view group, std::string_view file);

// Whether `name`, which the store holds as `spelling`, is Windows' short (8.3) name for that one
// rather than the same name in another case.
[[nodiscard]] bool is_short_name_of(std::string_view name, std::string_view spelling);

}  // namespace zel::store
