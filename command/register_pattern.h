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
// The store's four directories (in their root, which may be a link) and the group directory are
// opened where they stand, never through a link, and every later open, create, look-up, flush and
// move is relative to them: a directory swapped for a link after its check leads nothing out of
// the store. A list whose repair was cut short is put back from its journal first (zel/lists.h).
//
// With an `upload` identity (platform::file_identity, as the page that staged the upload names
// it), only that very file is filed: another at the staged name is refused.
//
// Returns −1, touching nothing, when the registration is refused: a name breaks the rules of
// store::judge_name() (zel/store.h), the pattern name or comment is too long or the comment holds a
// line end, a composed path is longer than max_path or holds a NUL byte, one of the store's four
// directories is missing, no directory or a symbolic link, the staging directory and Dobby/ are on
// two mounts or the store is on a file system whose links get new inode numbers
// (store_file_system.h), the group or the file stands in the store in another case only where
// names ignore case (case_spelling.h), a list, the group directory or the target is a symbolic
// link, a list is no regular file or has a second name, a list's repair journal is no regular
// file, neither a pattern stands at the target nor a regular file is staged, or the file staged is
// not `upload` (store/refusals.h lists them all).
// Returns −1 too when a step fails (a list, the directory, the move, a flush), and when the upload
// or the group directory was replaced while the run was under way (the upload goes back; a file
// found in its place that cannot go back is put aside under a name of its own); a step that fails
// through the network or the server ends the run at once, its line naming the store's file system
// and what the store holds (never a refusal once anything is written). Returns 0 only when
// the registration is complete and on disk: the three lines in their lists, the group directory,
// the pattern at its target (moved now, or there already: then the staged file stays, and one
// line on standard error says so), every list and directory entry it relied on flushed. Each
// refusal and each failed step is one line on standard error.
[[nodiscard]] int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                                   std::string_view comment, const DataDirs& dirs, std::string_view upload = {});

// The same on the process-wide table as last built by build_data_dirs().
[[nodiscard]] int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                                   std::string_view comment, std::string_view upload = {});

}  // namespace zel
