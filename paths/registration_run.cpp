// One run of dobby-register from a page, and its result read from TimeExec.dat.
#include <cerrno>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "zel/registration.h"
#include "zel/store.h"

namespace zel {
namespace {

// The first bytes of the status file; "" when it cannot be read.
std::string read_status() {
  std::string text;
  const std::string status_file(store::status_file_name);
  const int fd = platform::open_regular(status_file.c_str(), platform::OpenMode::read);
  if (fd < 0) return text;
  char buffer[64];
  const std::ptrdiff_t got = platform::read_some(fd, buffer, sizeof buffer);
  if (got > 0) text.assign(buffer, static_cast<std::size_t>(got));
  platform::close_file(fd);
  return text;
}

}  // namespace

RegistrationRun run_registration(const RegistrationLock& lock, std::string_view command, std::string_view file,
                                 std::string_view group, std::string_view comment) {
  RegistrationRun run;
  if (!lock.held()) {
    run.trouble = "the registration lock is not held";
    return run;
  }
  // The site's calling convention: the file-name token is argv[0]; the program's path goes apart.
  const auto token = [](std::size_t k, std::string_view value) {
    return std::string(store::token_keys[k]).append(value);
  };
  const std::vector<std::string> tokens{token(0, file), token(1, group), token(2, ""), token(3, comment)};
  const std::string program(command);
  platform::ProgramRun ran = platform::run_program(program.c_str(), tokens, ".");
  run.messages = std::move(ran.output);
  if (ran.start_error != 0) {
    run.trouble = "cannot start '" + program + "': " + platform::error_text(ran.start_error);
    return run;
  }
  if (!ran.exited) {
    run.trouble = "the command was ended by signal " + std::to_string(ran.signal);
    return run;
  }
  // A finished run or a refused command line: either leaves its result in the status file.
  if (ran.exit_status != store::exit_completed && ran.exit_status != store::exit_usage) {
    run.trouble = "the command ended with exit status " + std::to_string(ran.exit_status);
    return run;
  }
  const std::string status = read_status();
  const auto line = [](int value) { return std::to_string(value) + "\r\n"; };
  if (status == line(store::status_registered)) {
    run.result = RegistrationRun::Result::registered;
  } else if (status == line(store::status_not_registered)) {
    run.result = RegistrationRun::Result::not_registered;
  } else {
    run.trouble = std::string(store::status_file_name) + " holds " + store::quoted(status);
  }
  return run;
}

}  // namespace zel
