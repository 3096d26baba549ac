// The command's road: settings, status "1", tokens, registration, status result.
#include "command/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "command/register_pattern.h"
#include "command/status_file.h"
#include "command/tokens.h"
#include "platform/system_calls.h"
#include "zel/paths.h"

namespace zel {
namespace {

constexpr const char* usage_text =
    "Usage: dobby-register filename_arg=FILE group_arg=GROUP pattern_arg=PATTERN comment_arg=COMMENT\n"
    "  or:  execv(path, {\"filename_arg=FILE\", \"group_arg=GROUP\", \"pattern_arg=PATTERN\",\n"
    "                    \"comment_arg=COMMENT\", NULL})   (the file-name token as argv[0])\n"
    "  or:  dobby-register --help | --version\n"
    "File the staged pattern SetValueFile/FileData of the data store as Dobby/GROUP/FILE; add GROUP\n"
    "to Dobby/dobegrouplist, FILE to DobbyFile/GROUP and \"FILE,GROUP,COMMENT\" to DobbyList/GROUP,\n"
    "each only when it is not there yet. PATTERN is stored nowhere. Lines end in CR LF.\n"
    "\n"
    "A value is its token less its key's length. Refused (nothing touched): an empty FILE or GROUP,\n"
    "one holding / or \\ or equal to . or ..; a FILE, GROUP or COMMENT holding CR or LF; FILE over\n"
    "1023 characters, another value over 255; a composed path over 255.\n"
    "\n"
    "Files, in the working directory:\n"
    "  ZEL_PATH.inf   settings: ZEL= (default /zel/) and ZELDATA= (default /zeldata/) locate the\n"
    "                 store, one .. per / of ZEL= beyond the first: ../zeldata/ by default\n"
    "  TimeExec.dat   1 while running, then 0 (registered) or -1 (refused, or unreadable tokens),\n"
    "                 each followed by CR LF\n"
    "\n"
    "Exit status: 0 --help or --version; 1 the run completed (its result is in TimeExec.dat);\n"
    "2 fewer than four tokens or a token shorter than its key; 255 TimeExec.dat could not be written.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n"
    "Full documentation: man dobby-register\n";

void report_status_failure() {
  std::fprintf(stderr, "dobby-register: cannot write '%s': %s\n", status_file_path, platform::error_text(errno));
}

}  // namespace

int run(int argc, const char* const* argv) {
  platform::binary_standard_streams();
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
