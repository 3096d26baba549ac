// The file system operations of traced runs, read from their strace logs.
#pragma once

#include <string>
#include <vector>

#include "support/crash_model.h"

namespace zel::test {

// The strace options a recorded run needs: every call that changes or flushes a file or a
// directory, with the time of each and every string in full, as hexadecimal.
std::vector<std::string> recording_options(const std::string& log);

// One run's strace log and its working directory, relative to the tree's root.
struct TracedRun {
  std::string log;
  std::string site;
};

struct Recording {
  Tree initial;          // the tree before the runs, holding every node they make, empty and nameless
  std::vector<Op> ops;   // every operation on the tree, of all runs in the order of their start
  Tree live;             // the tree after all of them, as a reader saw it
  std::string problems;  // calls the recording could not follow; empty when it followed all
};

// The operations of `runs` on `before`, merged by time. Calls on paths outside the tree are left out.
Recording record(const Tree& before, const std::vector<TracedRun>& runs);

}  // namespace zel::test
