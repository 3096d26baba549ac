// The texts a command makes from its descriptor.
#include "program/descriptor.h"

namespace zel::program {

std::string version_text(const Descriptor& command) {
  return std::string(command.name) + " (zel) " + std::string(command.version) + "\n";
}

std::string usage_error(const Descriptor& command, std::string_view problem) {
  return std::string(problem) + " (try '" + std::string(command.name) + " --help')";
}

std::string exit_status_text(const Descriptor& command) {
  std::string text = "Exit status:\n";
  for (const ExitStatus& exit : command.exit_statuses) {
    std::string status = std::to_string(exit.status);
    if (status.size() < command.status_width) status.resize(command.status_width, ' ');
    text.append("  ").append(status).append(exit.meaning).append("\n");
  }
  return text;
}

std::string documentation_line(const Descriptor& command) {
  const std::string name(command.name);
#if ZEL_MANUAL_BY_MAN
  return "Full documentation: man " + name + "\n";
#else
  return "Full documentation: share\\doc\\zel\\" + name + ".txt in the package\n";
#endif
}

ProgramStart program_start() {
#if ZEL_STARTS_BY_EXECV
  return ProgramStart::execv;
#else
  return ProgramStart::create_process_w;
#endif
}

}  // namespace zel::program
