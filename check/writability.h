// The not-writable finding: a list or directory that the store root's owner, as whom the site's
// pages and their registrations run, cannot write.
#pragma once

#include <string>
#include <vector>

#include "check/finding.h"
#include "zel/paths.h"

namespace zel::check {

// A not-writable finding for each of `paths` (the store's directories, lists and group
// directories) that the owner of the store root (the directory that holds `dirs.dobby_dir`)
// cannot write, naming the owner found. Nothing where owners are not known (Windows), or the root
// belongs to the superuser.
void check_writable(const DataDirs& dirs, const std::vector<std::string>& paths, Findings& findings);

}  // namespace zel::check
