// One run of dobby-register from a page, and its result read from TimeExec.dat.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "zel/registration.h"

namespace zel {
namespace {

constexpr const char* status_file = "TimeExec.dat";  // the command's status file in its working directory

// The first bytes of the status file; "" when it cannot be read.
std::string read_status() {
  std::string text;
  const int fd = platform::open_regular(status_file, platform::OpenMode::read);
  if (fd < 0) return text;
  char buffer[64];
  const std::ptrdiff_t got = platform::read_some(fd, buffer, sizeof buffer);
  if (got > 0) text.assign(buffer, static_cast<std::size_t>(got));
  platform::close_file(fd);
  return text;
}

// `text` with control bytes and bytes outside printable ASCII as \xNN, for a one-line message.
std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      out += escape;
    }
  }
  return out;
}

// One run with the site's four tokens, and "upload_arg=IDENTITY" after them when `upload` names
// the file to file.
RegistrationRun run_with(const RegistrationLock& lock, std::intptr_t lock_handle, std::string_view upload,
                         std::string_view command, std::string_view file, std::string_view group,
                         std::string_view comment) {
  RegistrationRun run;
  if (!lock.held()) {
    run.trouble = "the registration lock is not held";
    return run;
  }
  // The site's calling convention: the file-name token is argv[0]; the program's path goes apart.
  std::vector<std::string> tokens{"filename_arg=" + std::string(file), "group_arg=" + std::string(group),
                                  "pattern_arg=", "comment_arg=" + std::string(comment)};
  if (!upload.empty()) tokens.push_back("upload_arg=" + std::string(upload));
  const std::string program(command);
  // The command holds the lock as long as it runs, even when this page is killed meanwhile.
  platform::ProgramRun ran = platform::run_program(program.c_str(), tokens, ".", lock_handle);
  run.messages = std::move(ran.output);
  if (ran.start_error != 0) {
    run.trouble = "cannot start '" + program + "': " + platform::error_text(ran.start_error);
    return run;
  }
  if (!ran.exited) {
    run.trouble = "the command was ended by signal " + std::to_string(ran.signal);
    return run;
  }
  // 1: a finished run; 2: a refused command line. Either leaves its result in TimeExec.dat.
  if (ran.exit_status != 1 && ran.exit_status != 2) {
    run.trouble = "the command ended with exit status " + std::to_string(ran.exit_status);
    return run;
  }
  const std::string status = read_status();
  if (status == "0\r\n") {
    run.result = RegistrationRun::Result::registered;
  } else if (status == "-1\r\n") {
    run.result = RegistrationRun::Result::not_registered;
  } else {
    run.trouble = "TimeExec.dat holds '" + shown(status) + "'";
  }
  return run;
}

}  // namespace

RegistrationRun run_registration(const RegistrationLock& lock, std::string_view command, std::string_view file,
                                 std::string_view group, std::string_view comment) {
  return run_with(lock, lock.handle_, {}, command, file, group, comment);
}

RegistrationRun run_registration(const RegistrationLock& lock, const StagedUpload& upload, std::string_view command,
                                 std::string_view file, std::string_view group, std::string_view comment) {
  if (upload.identity().empty()) {
    RegistrationRun run;
    run.trouble = "no upload was staged";
    return run;
  }
  return run_with(lock, lock.handle_, upload.identity(), command, file, group, comment);
}

}  // namespace zel
