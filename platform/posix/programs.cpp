// Starting a program and collecting its output on POSIX: fork, chdir and execv.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/system_calls.h"

namespace zel::platform {

ProgramRun run_program(const char* path, const std::vector<std::string>& tokens, const char* directory,
                       SiteLockHandle held_lock) {
  ProgramRun run;
  std::vector<char*> argv;
  std::vector<std::string> kept = tokens;
  for (std::string& token : kept) argv.push_back(token.data());
  argv.push_back(nullptr);
  int output[2];
  int failure[2];  // the child's errno when chdir or execv fails; closed by a successful execv
  if (::pipe2(output, O_CLOEXEC) != 0) {
    run.start_error = errno;
    return run;
  }
  if (::pipe2(failure, O_CLOEXEC) != 0) {
    run.start_error = errno;
    ::close(output[0]);
    ::close(output[1]);
    return run;
  }
  std::fflush(nullptr);  // nothing buffered may be written twice
  const pid_t child = ::fork();
  if (child == 0) {
    const int nothing = ::open("/dev/null", O_RDONLY);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::dup2(output[1], STDERR_FILENO);
    // The lock's descriptor, opened close-on-exec, is kept across the exec in the child alone: the
    // flock is the open file's, and stays while either process holds it.
    const bool lock_kept = held_lock < 0 || ::fcntl(static_cast<int>(held_lock), F_SETFD, 0) == 0;
    // A program that outlives this process must not die of writing to the pipe no one reads any
    // more: it finishes its work and its status file (an ignored signal stays ignored across exec).
    if (held_lock >= 0) ::signal(SIGPIPE, SIG_IGN);
    if (lock_kept && ::chdir(directory) == 0) ::execv(path, argv.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(failure[1], &error, sizeof error);
    ::_exit(127);
  }
  const int fork_error = errno;
  ::close(output[1]);
  ::close(failure[1]);
  if (child < 0) {
    ::close(output[0]);
    ::close(failure[0]);
    run.start_error = fork_error;
    return run;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output[0], buffer, sizeof buffer);
    if (got > 0) {
      run.output.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(output[0]);
  int error = 0;
  ssize_t got = 0;
  do {
    got = ::read(failure[0], &error, sizeof error);
  } while (got < 0 && errno == EINTR);
  ::close(failure[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      run.start_error = errno;
      return run;
    }
  }
  if (got == static_cast<ssize_t>(sizeof error)) {
    run.start_error = error;
  } else if (WIFEXITED(status)) {
    run.exited = true;
    run.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
  }
  return run;
}

}  // namespace zel::platform
