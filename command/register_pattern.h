// The registration: file a staged pattern under a group and record it in the three lists.
#pragma once

#include <string_view>

#include "zel/paths.h"

namespace zel {

// Registers the staged pattern `dirs.set_value_file_dir` + "FileData" as `file_name` in group
// `group`: adds the group to `dobby_dir` + "dobegrouplist", the file name to `dobby_file_dir` +
// group, and "file,group,comment" to `dobby_list_dir` + group, each only when absent; creates the
// group directory `dobby_dir` + group (one level) and moves the staged file into it without ever
// replacing a file. The pattern name is accepted and used nowhere.
//
// Returns −1, touching nothing, when the registration is refused: a name breaks the rules of
// store::name_refusal() (zel/store.h), the pattern name or comment is too long or the comment holds a line
// end, a composed path is longer than max_path or holds a NUL byte, one of the store's four
// directories is missing, the group or the file stands in the store in another case only where
// names ignore case (case_spelling.h), or neither a pattern stands at the target nor a regular
// file is staged.
// Returns −1 too when a step fails (a list, the directory, the move, a flush). Returns 0 only when
// the registration is complete and on disk: the three lines in their lists, the group directory,
// the pattern at its target (moved now, or there already: then the staged file stays, and one
// line on standard error says so), every list and directory entry it relied on flushed. Each
// refusal and each failed step is one line on standard error.
[[nodiscard]] int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                                   std::string_view comment, const DataDirs& dirs);

// The same on the process-wide table as last built by build_data_dirs().
[[nodiscard]] int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                                   std::string_view comment);

}  // namespace zel
