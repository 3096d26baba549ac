// fork/exec behind a shared gate, with each process's output in a memory file.
#include "support/processes.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zel::test {
namespace {

// In the child: becomes the launch and never returns. `gate` is read until the parent closes it.
[[noreturn]] void become(const Launch& launch, int out_fd, int err_fd, int gate) {
  const int null_in = ::open("/dev/null", O_RDONLY);
  ::dup2(null_in, 0);
  ::dup2(out_fd, 1);
  ::dup2(err_fd, 2);
  if (gate >= 0) {
    char byte;
    while (::read(gate, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  if (::chdir(launch.directory.c_str()) != 0) ::_exit(126);
  for (const std::string& entry : launch.environment) ::putenv(const_cast<char*>(entry.c_str()));
  if (launch.user >= 0) {
    const auto id = static_cast<uid_t>(launch.user);
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) ::_exit(125);
  }
  std::vector<char*> args;
  for (const std::string& arg : launch.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ::execvp(launch.program.c_str(), args.data());
  ::_exit(127);
}

std::string read_back(int fd) {
  std::string bytes;
  ::lseek(fd, 0, SEEK_SET);
  char block[4096];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(block, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace

std::vector<Outcome> run_together(const std::vector<Launch>& launches) {
  std::vector<Outcome> outcomes(launches.size());
  int gate[2];
  if (::pipe2(gate, O_CLOEXEC) != 0) return outcomes;
  struct Started {
    pid_t pid;
    int out;
    int err;
  };
  std::vector<Started> started;
  for (const Launch& launch : launches) {
    const int out = ::memfd_create("out", MFD_CLOEXEC);
    const int err = ::memfd_create("err", MFD_CLOEXEC);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(gate[1]);
      become(launch, out, err, gate[0]);
    }
    started.push_back({pid, out, err});
  }
  ::close(gate[0]);
  ::close(gate[1]);  // opens the gate: every child's read returns
  for (std::size_t i = 0; i < started.size(); ++i) {
    if (started[i].pid > 0) {
      const Outcome ended = wait_for(started[i].pid);
      outcomes[i].exit_status = ended.exit_status;
      outcomes[i].signal = ended.signal;
    }
    outcomes[i].out = read_back(started[i].out);
    outcomes[i].err = read_back(started[i].err);
    ::close(started[i].out);
    ::close(started[i].err);
  }
  return outcomes;
}

pid_t start_process(const Launch& launch) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_out = ::open("/dev/null", O_WRONLY);
    become(launch, null_out, null_out, -1);
  }
  return pid;
}

Outcome wait_for(pid_t pid) {
  Outcome outcome;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, 0);
  } while (got < 0 && errno == EINTR);
  if (got != pid) return outcome;
  if (WIFEXITED(status)) outcome.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  return outcome;
}

void run_as_user(int user, const std::filesystem::path& dir, Launch& launch) {
  namespace fs = std::filesystem;
  const fs::path copy = dir / fs::path(launch.program).filename();
  fs::copy_file(launch.program, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  // Named from the working directory, which the run enters while it is still root: the copy is
  // then reached even when a directory above both is closed to that user (a private TMPDIR).
  launch.program = (fs::path(".") / fs::relative(copy, launch.directory)).string();
  launch.user = user;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

Launch held_at_call(const Launch& launch, const std::string& call, const std::string& when, int microseconds,
                    const std::filesystem::path& trace) {
  Launch traced{launch.directory,
                {"strace", "-f", "-qq", "-o", trace.string(), "-e", "trace=" + call, "-e",
                 "inject=" + call + ":delay_enter=" + std::to_string(microseconds) + ":when=" + when, launch.program},
                "strace",
                launch.environment,
                launch.user};
  traced.argv.insert(traced.argv.end(), launch.argv.begin() + 1, launch.argv.end());
  traced.environment.emplace_back("ASAN_OPTIONS=detect_leaks=0");  // the leak check cannot run under a tracer
  return traced;
}

Launch registration_held_at_moves(const std::filesystem::path& site, const std::string& when, int microseconds) {
  return held_at_call({site, {"dobby-register", "filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"}},
                      "renameat2", when, microseconds);
}

pid_t start_swap_loop(const std::filesystem::path& place, const std::filesystem::path& outside) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const std::string real = place.string(), aside = place.string() + ".aside", target = outside.string();
  for (;;) {
    if (std::rename(real.c_str(), aside.c_str()) != 0) continue;
    if (::symlink(target.c_str(), real.c_str()) == 0) {
      ::usleep(50);
      ::unlink(real.c_str());
    }
    std::rename(aside.c_str(), real.c_str());
    ::usleep(500);  // the real one stands most of the time, so that some runs get through
  }
}

void stop_process(pid_t pid) {
  ::kill(pid, SIGKILL);
  wait_for(pid);
}

bool strace_can_trace() {
  return run_together({{"/", {"strace", "-qq", "-o", "/dev/null", "true"}, "strace"}})[0].exit_status == 0;
}

}  // namespace zel::test
