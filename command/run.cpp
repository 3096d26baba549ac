// The command's road: settings, status "1", tokens, registration, status result.
#include "command/run.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "command/register_pattern.h"
#include "command/report.h"
#include "command/status_file.h"
#include "command/tokens.h"
#include "platform/system_calls.h"
#include "store/origin.h"
#include "store/refusals.h"
#include "zel/paths.h"
#include "zel/store.h"

namespace zel {
namespace {

void report_status_failure() { report({"cannot write '", status_file_path, "': ", platform::error_text(errno)}); }

}  // namespace

int run(int argc, const char* const* argv, const std::string* unheld) {
  platform::binary_standard_streams();
  if (argc >= 2 && argv[1] != nullptr) {
    const std::string_view option = argv[1];
    if (option == "--help") return program::print_info(program_name, usage_text(), exit_info, exit_completed);
    if (option == "--version") {
      return program::print_info(program_name, program::version_text(descriptor()), exit_info, exit_completed);
    }
  }

  const std::string settings_fault = build_data_dirs();
  if (!write_status(store::status_running)) {
    report_status_failure();
    std::fputs("open error", stdout);
    return exit_no_status;
  }

  const TokenResult read = read_tokens(argc, argv, unheld);
  int result = store::status_not_registered;
  if (!settings_fault.empty()) {
    report({store::refused_prefix, store::settings_refusal(settings_fault)});
  } else if (!read.refusal.empty()) {
    report({read.refusal});
  } else if (read.error.empty()) {
    const Tokens& t = read.tokens;
    result = register_pattern(t.file_name, t.group, t.pattern, t.comment, t.upload);
  } else {
    report({program::usage_error(descriptor(), read.error)});
  }

  if (!write_status(result)) {
    report_status_failure();
    return exit_no_status;
  }
  return read.error.empty() || !settings_fault.empty() ? exit_completed : exit_usage;
}

}  // namespace zel
