// One group of the store as the audit meets it: its name, its paths and what stands at each.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check/finding.h"
#include "check/list_rules.h"
#include "platform/system_calls.h"

namespace zel::check {

struct GroupSite {
  std::string name;
  std::uint64_t listed_line = 0;                                 // its first line in the group list; 0 when not listed
  platform::FileKind directory = platform::FileKind::missing;    // Dobby/<group>
  platform::FileKind file_list = platform::FileKind::missing;    // DobbyFile/<group>
  platform::FileKind detail_list = platform::FileKind::missing;  // DobbyList/<group>
  std::string directory_path, file_list_path, detail_list_path;
  // Where names differ only in case and name one file (Windows): the first other spelling met,
  // and where; the group is audited under `name`, the first spelling met.
  std::string other_spelling, other_place;
};

// Where the group stands in other spellings: one case-twin finding, at the group list's line when
// it is listed, naming both spellings and where each stands. False when it has none.
bool check_group_spellings(const GroupSite& group, const std::string& group_list, Findings& findings);

// An entry a repair may add to a list: a group to the group list, a file to a file list.
struct Addition {
  std::string list;
  std::string text;
  bool is_group = false;
};

// The regular files of a group's directory, by name.
using PatternFiles = Names;

// Findings about the group as such, at the group list's `group_list` path: bad-name wherever the
// name stands, group-without-directory, -file-list and -detail-list at its line, group-not-listed
// at each of its directory and lists (only when `group_list_known`). False when the name is bad:
// then nothing else about the group is looked at.
bool check_group(const GroupSite& group, const std::string& group_list, bool group_list_known, Findings& findings);

// The file list's entries against the directory: bad-name for a bad entry or pattern file name,
// pattern-missing for an entry without its regular file, pattern-not-listed for a pattern file the
// (known) list lacks. The unlisted pattern files with good names are returned.
std::vector<std::string> check_patterns(const GroupSite& group, const ListContent& files, const PatternFiles& patterns,
                                        Findings& findings);

// The detail list's lines against the file list's entries: detail-without-file for a line that
// begins with "F,G," for no entry F (a bad name counts), file-without-detail for a good entry
// that no line begins so. Returns those of `unlisted` (pattern files) that some line names.
std::vector<std::string> check_details(const GroupSite& group, const ListContent& files, const ListContent& details,
                                       const std::vector<std::string>& unlisted, Findings& findings);

}  // namespace zel::check
