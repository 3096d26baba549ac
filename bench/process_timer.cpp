// zel-bench-time: wall time of whole processes, contenders alternating, medians over many rounds.
//
//   zel-bench-time ROUNDS -- NAME [--cwd DIR] [--stage FILE] [--argv0 TEXT] PROGRAM ARGS... -- NAME ...
//
// Each round runs every contender once, in an order that rotates from round to round, so that
// drifts of a shared machine fall on all of them alike. "{n}" in an argument becomes a number
// unique to the run, six digits or more (a fresh file name for each registration). --stage writes FILE before each
// run of that contender, untimed (the upload a registration moves away). Standard output of the
// runs goes to /dev/null. Prints one line per contender:
//   NAME median_us P10_us P90_us RUNS exit=STATUS
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Contender {
  std::string name;
  std::string cwd;
  std::string stage;
  std::string argv0;
  std::vector<std::string> args;  // program first
  std::vector<double> micros;
  int status = -1;
};

std::string substitute(const std::string& arg, long run) {
  std::string out = arg;
  for (std::size_t at = out.find("{n}"); at != std::string::npos; at = out.find("{n}", at)) {
    char number[24];
    std::snprintf(number, sizeof number, "%06ld", run);
    out.replace(at, 3, number);
    at += std::strlen(number);
  }
  return out;
}

bool stage(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  const char data[] = "a dobby pattern\r\n";
  const bool ok = ::write(fd, data, sizeof data - 1) == static_cast<ssize_t>(sizeof data - 1);
  return ::close(fd) == 0 && ok;
}

// One timed run; false when the process could not be started.
bool run_once(Contender& c, long run) {
  if (!c.stage.empty() && !stage(c.stage)) {
    std::fprintf(stderr, "zel-bench-time: cannot stage %s: %s\n", c.stage.c_str(), std::strerror(errno));
    return false;
  }
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(substitute(a, run));
  std::string argv0 = c.argv0.empty() ? args[0] : substitute(c.argv0, run);
  std::vector<char*> argv;
  argv.push_back(argv0.data());
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!c.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, c.cwd.c_str());

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int error = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  int status = 0;
  if (error == 0) ::waitpid(pid, &status, 0);
  const auto stop = std::chrono::steady_clock::now();
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    std::fprintf(stderr, "zel-bench-time: cannot start %s: %s\n", args[0].c_str(), std::strerror(error));
    return false;
  }
  c.micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
  c.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

double quantile(std::vector<double> values, double q) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(std::lround(q * static_cast<double>(values.size() - 1)));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(
        stderr,
        "usage: zel-bench-time ROUNDS -- NAME [--cwd DIR] [--stage FILE] [--argv0 TEXT] PROGRAM ARGS... -- ...\n");
    return 2;
  }
  const long rounds = std::strtol(argv[1], nullptr, 10);
  std::vector<Contender> contenders;
  for (int i = 3; i < argc;) {
    Contender c;
    c.name = argv[i++];
    for (; i + 1 < argc; i += 2) {
      const std::string option = argv[i];
      if (option == "--cwd")
        c.cwd = argv[i + 1];
      else if (option == "--stage")
        c.stage = argv[i + 1];
      else if (option == "--argv0")
        c.argv0 = argv[i + 1];
      else
        break;
    }
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) c.args.emplace_back(argv[i]);
    if (i < argc) ++i;  // the "--" between contenders
    if (c.args.empty()) {
      std::fprintf(stderr, "zel-bench-time: contender %s has no program\n", c.name.c_str());
      return 2;
    }
    contenders.push_back(std::move(c));
  }

  long run = 0;
  const long warmup = 2;
  for (long round = 0; round < warmup + rounds; ++round) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      Contender& c = contenders[(k + static_cast<std::size_t>(round)) % contenders.size()];
      if (!run_once(c, ++run)) return 1;
      if (round < warmup) c.micros.clear();
    }
  }
  for (const Contender& c : contenders) {
    std::printf("%s %.1f %.1f %.1f %zu exit=%d\n", c.name.c_str(), quantile(c.micros, 0.5), quantile(c.micros, 0.1),
                quantile(c.micros, 0.9), c.micros.size(), c.status);
  }
  return 0;
}
