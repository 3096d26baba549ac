// Runs dobby-register on Windows as the site's pages do, with CreateProcessW.
#include "support/run_command.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "support/windows/child_process.h"

namespace zel::test {

CommandRun run_exactly(const char* program, const std::filesystem::path& directory,
                       const std::vector<std::string>& argv) {
  const TempDir spool;
  ChildProcess child = start_suspended(program, directory, argv, {}, spool.path(), "run");
  CommandRun run;
  if (child.process == nullptr) return run;
  run.exit_status = finish(child);
  run.out = read_bytes(child.out);
  run.err = read_bytes(child.err);
  return run;
}

}  // namespace zel::test
