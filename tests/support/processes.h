// Starting many processes at once, or one to interrupt, for the concurrency, fault and kill tests.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// One process to start: by default the built command, in `directory`, with exactly `argv`.
struct Launch {
  std::filesystem::path directory;
  std::vector<std::string> argv;           // argv[0] included
  std::string program = ZEL_COMMAND_PATH;  // looked up in PATH when it holds no '/'
  std::vector<std::string> environment{};  // NAME=value entries added to the inherited ones
  int user = -1;                           // run as this uid and gid when >= 0 (needs root)
};

struct Outcome {
  int exit_status = -1;  // -1 when the process did not exit
  int signal = 0;        // the signal that ended it, or 0
  std::string out;
  std::string err;
};

// Forks one process per launch and holds each at a gate until all are forked, then opens the
// gate so that they all exec at the same moment; waits for every one. Standard input is
// /dev/null; standard output and error are kept whole.
std::vector<Outcome> run_together(const std::vector<Launch>& launches);

// Starts one launch with its output discarded and returns its pid (-1 when fork failed).
pid_t start_process(const Launch& launch);

// Waits for a started process; out and err stay empty.
Outcome wait_for(pid_t pid);

// Makes `launch` run as `user` (needs root) from a copy of its program in `dir`, a directory
// that user can enter, named relative to the launch's directory: the build tree may not be
// reachable for another user (a clone kept in a private home directory, mode 0700), nor the
// directories above a store in a private temporary directory.
void run_as_user(int user, const std::filesystem::path& dir, Launch& launch);

// `launch` run under strace, held still for `microseconds` on entering each call of `call` that
// `when` picks ("1", "2"), each call of it written to `trace` as strace enters it, so that a test
// can tell when the run stands still there. POSIX only.
Launch held_at_call(const Launch& launch, const std::string& call, const std::string& when, int microseconds,
                    const std::filesystem::path& trace = "/dev/null");

// The registration of f01 in g1 (comment "c") in `site`, typed under strace, held still for
// `microseconds` on entering each renameat2 that `when` picks ("1", "1..2"): the moves, where a
// window must be hit every time. POSIX only.
Launch registration_held_at_moves(const std::filesystem::path& site, const std::string& when, int microseconds);

// A child process that, until it is killed, swaps `place` for a symbolic link to `outside` and
// back, as fast as it can, as a neighbour would: renames the real one to `place` + ".aside",
// links, unlinks, renames it back, and leaves the real one standing most of the time. Its pid
// (-1 when fork failed). POSIX only.
pid_t start_swap_loop(const std::filesystem::path& place, const std::filesystem::path& outside);

// Kills a started process and waits for it.
void stop_process(pid_t pid);

// True when strace is installed and may trace here (a container without ptrace may not).
bool strace_can_trace();

// True where the test suite runs as CI (the CI variable is set): there a test whose tool or
// right is missing fails instead of skipping, since a skipped check proves nothing.
bool in_ci();

}  // namespace zel::test

// Skips the test with `reason` where it cannot run, or fails it in CI.
#define ZEL_SKIP_OR_FAIL_IN_CI(reason)                          \
  do {                                                          \
    if (::zel::test::in_ci()) FAIL() << (reason) << " (in CI)"; \
    GTEST_SKIP() << (reason);                                   \
  } while (false)

namespace zel::test {}  // namespace zel::test
