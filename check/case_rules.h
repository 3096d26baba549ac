// The rule for names lists where the system does not tell names apart by case (Windows).
#pragma once

#include <string>

#include "check/finding.h"
#include "check/list_rules.h"

namespace zel::check {

// Where names that differ only in case name one file (platform::names_ignore_case): a case-twin
// finding at each entry of a names list (the group list, a file list) that differs only in case
// from an entry on an earlier line, naming that line; such an entry is then taken out of `list`,
// so that the rest of the audit sees the name once, under the spelling that stands first.
// Elsewhere such entries are two names. `group` is the group whose file list this is, or nullptr
// for the group list.
void check_case_twins(const std::string& path, ListContent& list, const std::string* group, Findings& findings);

}  // namespace zel::check
