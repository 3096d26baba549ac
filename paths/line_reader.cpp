// Whole-line reading of small text files through a fixed block, joining lines that span blocks.
#include "paths/line_reader.h"

#include <string>

#include "platform/file_descriptor.h"

namespace zel::detail {
namespace {

// The line end is LF with at most one CR right before it.
std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool for_each_line(const char* path, const std::function<bool(std::string_view)>& on_line) {
  const platform::FileDescriptor file(platform::open_file(path, platform::OpenMode::read));
  if (file.get() < 0) return false;
  char block[4096];
  std::string pending;  // the start of a line that continues in the next block
  for (;;) {
    const std::ptrdiff_t got = platform::read_some(file.get(), block, sizeof block);
    if (got < 0) return false;
    if (got == 0) break;
    std::string_view rest(block, static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const auto lf = rest.find('\n');
      if (lf == std::string_view::npos) {
        pending.append(rest);
        break;
      }
      std::string_view line = rest.substr(0, lf);
      rest.remove_prefix(lf + 1);
      if (!pending.empty()) {
        pending.append(line);
        line = pending;
      }
      const bool more = on_line(strip_cr(line));
      pending.clear();
      if (!more) return true;
    }
  }
  // A CR at the very end is not followed by LF, so it belongs to the unended line.
  if (!pending.empty()) on_line(pending);
  return true;
}

}  // namespace zel::detail
