// The registration: file a staged pattern under a group and record it in the three lists.
#pragma once

#include <cstddef>
#include <string_view>

#include "zel/paths.h"

namespace zel {

// Longest accepted values and composed paths, in characters.
inline constexpr std::size_t max_file_name = 1023;
inline constexpr std::size_t max_value = 255;  // group, pattern name, comment
inline constexpr std::size_t max_path = 255;

// Registers the staged pattern `dirs.set_value_file_dir` + "FileData" as `file_name` in group
// `group`: adds the group to `dobby_dir` + "dobegrouplist", the file name to `dobby_file_dir` +
// group, and "file,group,comment" to `dobby_list_dir` + group, each only when absent; creates the
// group directory `dobby_dir` + group (one level) and moves the staged file into it without ever
// replacing a file. The pattern name is accepted and used nowhere.
//
// Returns −1, touching nothing, when a name is refused: an empty file or group name; a file or
// group name holding '/' or '\' or equal to "." or ".."; a file name, group name or comment
// holding CR or LF; a value longer than its limit; a composed path longer than max_path or
// holding a NUL byte. Otherwise returns 0, even when a list, the directory or the move failed:
// each such failure, and each refusal, is one line on standard error.
[[nodiscard]] int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                                   std::string_view comment, const DataDirs& dirs);

// The same on the process-wide table as last built by build_data_dirs().
[[nodiscard]] int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                                   std::string_view comment);

}  // namespace zel
