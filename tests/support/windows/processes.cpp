// Many processes at once on Windows: each created suspended, then all resumed together.
#include "support/processes.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/windows/child_process.h"

namespace zel::test {

std::vector<Outcome> run_together(const std::vector<Launch>& launches) {
  const TempDir spool;
  std::vector<Outcome> outcomes(launches.size());
  std::vector<ChildProcess> children;
  for (std::size_t k = 0; k < launches.size(); ++k) {
    const Launch& launch = launches[k];
    // Another user needs a log-on of its own, which these tests do not have on Windows.
    children.push_back(launch.user >= 0 ? ChildProcess{}
                                        : start_suspended(launch.program, launch.directory, launch.argv,
                                                          launch.environment, spool.path(), std::to_string(k)));
  }
  for (ChildProcess& child : children) {
    if (child.process != nullptr) ::ResumeThread(child.thread);  // the gate opens
  }
  for (std::size_t k = 0; k < children.size(); ++k) {
    if (children[k].process == nullptr) {
      outcomes[k].err = "(the process could not be started)";
      continue;
    }
    outcomes[k].exit_status = finish(children[k]);
    outcomes[k].out = read_bytes(children[k].out);
    outcomes[k].err = read_bytes(children[k].err);
  }
  return outcomes;
}

bool strace_can_trace() { return false; }

}  // namespace zel::test
