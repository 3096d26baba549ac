// The command's --help text.
#include <string>

#include "command/report.h"
#include "command/run.h"
#include "store/refusals.h"

namespace zel {

const program::Descriptor& descriptor() {
  static constexpr program::Descriptor command{program_name, ZEL_VERSION, exit_statuses, 4};
  return command;
}

namespace {

// How a site's page starts the command, the file-name token first, as this system starts programs.
std::string_view site_call() {
  return program::program_start() == program::ProgramStart::execv
             ? "  or:  execv(path, {\"filename_arg=FILE\", \"group_arg=GROUP\", \"pattern_arg=PATTERN\",\n"
               "                    \"comment_arg=COMMENT\", NULL})   (the file-name token as argv[0])\n"
             : "  or:  CreateProcessW(path, L\"filename_arg=FILE group_arg=GROUP pattern_arg=PATTERN "
               "comment_arg=COMMENT\",\n"
               "                      ...)   (the file-name token first; a token with blanks in double quotes)\n";
}

}  // namespace

std::string usage_text() {
  std::string text =
      "Usage: dobby-register filename_arg=FILE group_arg=GROUP pattern_arg=PATTERN comment_arg=COMMENT\n";
  text += site_call();
  text +=
      "  or:  dobby-register --help | --version\n"
      "File the staged pattern SetValueFile/FileData of the data store as Dobby/GROUP/FILE; add GROUP\n"
      "to Dobby/dobegrouplist, FILE to DobbyFile/GROUP and \"FILE,GROUP,COMMENT\" to DobbyList/GROUP,\n"
      "each only when it is not there yet. PATTERN is stored nowhere. Lines end in CR LF. When\n"
      "Dobby/GROUP/FILE exists already, only the lists get what they lack; the staged file stays.\n"
      "What is filed is the very file checked: one put at the staged name meanwhile is not (-1).\n"
      "\n"
      "Each token must begin with its own key, in this order (tokens 0 to 3); the value is the rest.\n"
      "Refused, with nothing touched but TimeExec.dat:\n";
  for (const std::string_view rule : store::refusal_rules) text.append("  ").append(rule).append("\n");
  text +=
      "\n"
      "Files, in the working directory:\n"
      "  ZEL_PATH.inf   settings: ZEL= (default /zel/) and ZELDATA= (default /zeldata/) locate the\n"
      "                 store, one .. per / of ZEL= beyond the first: ../zeldata/ by default\n"
      "  TimeExec.dat   1 while running, then 0 (registered: everything is on disk) or -1 (not\n"
      "                 registered: refused, or a step failed, as standard error says), then CR LF\n"
      "\n";
  text += program::exit_status_text(descriptor());
  text +=
      "\n"
      "      --help     display this help and exit\n"
      "      --version  output version information and exit\n"
      "\n";
  text += program::documentation_line(descriptor());
  return text;
}

}  // namespace zel
