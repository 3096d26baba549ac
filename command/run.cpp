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
    "each only when it is not there yet. PATTERN is stored nowhere. Lines end in CR LF. When\n"
    "Dobby/GROUP/FILE exists already, only the lists get what they lack; the staged file stays.\n"
    "\n"
    "Each token must begin with its own key, in this order (tokens 0 to 3); the value is the rest.\n"
    "Refused (nothing touched): an empty FILE or GROUP, one holding / \\ , CR or LF or equal to . or\n"
    "..; GROUP dobegrouplist; a COMMENT holding CR or LF; FILE over 1023 bytes, another value over\n"
    "255 bytes; a composed path over 255 bytes (this limit decides first); a store directory that\n"
    "is missing; nothing staged (or no regular file) and nothing filed yet.\n"
    "\n"
    "Files, in the working directory:\n"
    "  ZEL_PATH.inf   settings: ZEL= (default /zel/) and ZELDATA= (default /zeldata/) locate the\n"
    "                 store, one .. per / of ZEL= beyond the first: ../zeldata/ by default\n"
    "  TimeExec.dat   1 while running, then 0 (registered: everything is on disk) or -1 (not\n"
    "                 registered: refused, or a step failed, as standard error says), then CR LF\n"
    "\n"
    "Exit status: 0 --help or --version; 1 the run completed (its result is in TimeExec.dat);\n"
    "2 a usage error: wrong or missing tokens (-1 in TimeExec.dat); ";
// Then this system's status for an unwritable status file and where the manual is.
constexpr const char* usage_end =
    " TimeExec.dat could not be\n"
    "written; 1 also when --help or --version cannot be written.\n"
    "\n"
    "      --help     display this help and exit\n"
    "      --version  output version information and exit\n"
    "\n";

std::string help_text() {
  return std::string(usage_text) + std::to_string(platform::exit_status_unwritable) + usage_end +
         (platform::documented_by_man ? "Full documentation: man dobby-register\n"
                                      : "Full documentation: share\\doc\\zel\\dobby-register.txt in the package\n");
}

void report_status_failure() { report({"cannot write '", status_file_path, "': ", platform::error_text(errno)}); }

// Writes `text` to standard output; a failed write is the GNU tools' "write error".
int print_info(const char* text) {
  if (std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0) return exit_info;
  report({"write error: ", platform::error_text(errno)});
  return exit_completed;
}

}  // namespace

int run(int argc, const char* const* argv) {
  platform::binary_standard_streams();
  if (argc >= 2 && argv[1] != nullptr) {
    const std::string_view option = argv[1];
    if (option == "--help") return print_info(help_text().c_str());
    if (option == "--version") return print_info("dobby-register (zel) " ZEL_VERSION "\n");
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
    report({read.error, " (try 'dobby-register --help')"});
  }

  if (!write_status(result)) {
    report_status_failure();
    return exit_no_status;
  }
  return read.error.empty() ? exit_completed : exit_usage;
}

}  // namespace zel
