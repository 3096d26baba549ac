// The command's road: settings, status "1", tokens, registration, status result.
#include "command/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "command/register_pattern.h"
#include "command/status_file.h"
#include "command/tokens.h"
#include "zel/paths.h"

namespace zel {
namespace {

constexpr const char* usage_text =
    "Usage: dobby-register filename_arg=FILE group_arg=GROUP pattern_arg=PATTERN comment_arg=COMMENT\n"
    "  or:  exec it with argv[0] = \"filename_arg=FILE\" and the other three tokens after it\n"
    "File the staged pattern SetValueFile/FileData of the data store as Dobby/GROUP/FILE, and add\n"
    "GROUP to Dobby/dobegrouplist, FILE to DobbyFile/GROUP and \"FILE,GROUP,COMMENT\" to\n"
    "DobbyList/GROUP, each only when it is not there yet.\n"
    "\n"
    "The data store is found through ./ZEL_PATH.inf (ZEL= default /zel/, ZELDATA= default /zeldata/).\n"
    "./TimeExec.dat holds 1 while the command runs, then 0 (registered) or -1 (refused).\n"
    "\n"
    "Exit status: 1 the run completed (its result is in TimeExec.dat); 2 fewer than four tokens or\n"
    "a token shorter than its key; 255 TimeExec.dat could not be written.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n";

void report_status_failure() {
  std::fprintf(stderr, "dobby-register: cannot write '%s': %s\n", status_file_path, std::strerror(errno));
}

}  // namespace

int run(int argc, const char* const* argv) {
  if (argc >= 2 && argv[1] != nullptr) {
    const std::string_view option = argv[1];
    if (option == "--help") {
      std::fputs(usage_text, stdout);
      return exit_info;
    }
    if (option == "--version") {
      std::fputs("dobby-register (zel) " ZEL_VERSION "\n", stdout);
      return exit_info;
    }
  }

  build_data_dirs();
  if (!write_status(1)) {
    report_status_failure();
    std::fputs("open error", stdout);
    return exit_no_status;
  }

  const TokenResult read = read_tokens(argc, argv);
  int result = -1;
  if (read.error.empty()) {
    const Tokens& t = read.tokens;
    result = register_pattern(t.file_name, t.group, t.pattern, t.comment);
  } else {
    std::fprintf(stderr, "dobby-register: %s (try 'dobby-register --help')\n", read.error.c_str());
  }

  if (!write_status(result)) {
    report_status_failure();
    return exit_no_status;
  }
  return read.error.empty() ? exit_completed : exit_usage;
}

}  // namespace zel
