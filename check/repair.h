// --repair: mends, under each list's lock, what needs no guess.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/audit.h"
#include "store/opened_store.h"

namespace zel::check {

struct RepairResult {
  std::uint64_t changes = 0;
  std::vector<std::string> errors;  // "cannot repair 'PATH': reason"
};

// For each list the audit found a byte-order mark, an unended last line, an LF-only line end, an
// empty or a duplicate line in, or that an addition belongs to: takes the exclusive lock a registration
// takes, reads the list afresh, and when it needs a change writes it over in place (never a
// renamed copy, which a registration waiting for the lock would not see), cuts it to length and
// flushes it; then prints each change (print_repair). Lines holding a NUL byte, bad names and
// every finding about a missing or unlisted pattern stay as they are; a list with a long-line
// finding is not touched at all. Then removes each upload a page left behind that is still left.
// Everything is opened, written, moved and removed relative to the store's directories as `opened`
// holds them (laid out by `dirs`, which the audit's paths begin with), never through their paths
// again: a directory swapped for a link after it was opened leads nothing elsewhere.
[[nodiscard]] RepairResult repair_store(const Audit& audit, const DataDirs& dirs, const store::OpenedStore& opened,
                                        bool json);

}  // namespace zel::check
