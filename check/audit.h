// The whole store read once: every finding, the store's size, and what a repair may add.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "check/finding.h"
#include "check/group_site.h"
#include "zel/paths.h"

namespace zel::check {

struct Audit {
  Findings findings;                   // in output order
  std::vector<std::string> errors;     // what could not be read ("cannot read 'PATH': reason")
  std::vector<Addition> additions;     // entries a repair may add, by list, then text
  std::set<std::string> mendable;      // lists with a finding a repair mends (a line's, or a repair cut short)
  std::set<std::string> left_alone;    // lists a repair does not touch: a long line, a second name
  std::vector<std::string> abandoned;  // uploads that pages began and left behind, for a repair to remove
  std::uint64_t groups = 0;            // distinct group names, listed or found
  std::uint64_t patterns = 0;          // regular files in the groups' directories
};

// Called now and then while the groups are read: groups done, of the groups found so far, while
// part `part` (from 0) of `parts` is read. A store of more than some 30,000 group names is read in
// parts, each holding its share of the groups; in one part, `found` is every group.
using Progress = std::function<void(std::uint64_t done, std::uint64_t found, std::uint64_t part, std::uint64_t parts)>;

// Reads the store laid out by `dirs`, opening nothing for writing. Memory grows with the largest
// group's lists and directory and with what a repair is to do (entries to add, lists to mend), not
// with the number of groups or group-list lines (nor with the findings, which wait on a scratch
// file past a budget).
[[nodiscard]] Audit audit_store(const DataDirs& dirs, const Progress& progress);

}  // namespace zel::check
