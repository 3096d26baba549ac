// Writing the command's messages.
#include "command/report.h"

#include <cstdio>
#include <string>

namespace zel {

void report(std::initializer_list<std::string_view> pieces) {
  std::string line(program_name);
  line += ": ";
  for (const std::string_view piece : pieces) line += piece;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace zel
