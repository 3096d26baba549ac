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

// Called now and then while the groups are read: groups done, groups in all.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the store laid out by `dirs`, opening nothing for writing. Memory grows with the largest
// group's lists and directory (and with the findings), not with the store.
[[nodiscard]] Audit audit_store(const DataDirs& dirs, const Progress& progress);

}  // namespace zel::check
