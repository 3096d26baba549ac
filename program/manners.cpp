// Messages and informational output of the commands.
#include "program/manners.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system_calls.h"

namespace zel::program {

void report(std::string_view program, std::initializer_list<std::string_view> pieces) {
  std::string line(program);
  line += ": ";
  for (const std::string_view piece : pieces) line += piece;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

int print_info(std::string_view program, std::string_view text, int done, int failed) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return done;
  report(program, {"write error: ", platform::error_text(errno)});
  return failed;
}

}  // namespace zel::program
