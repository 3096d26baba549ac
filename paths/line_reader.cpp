// Whole-line reading of small text files through a fixed block, joining lines that span blocks, up to a bound.
#include "paths/line_reader.h"

#include <string>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/paths.h"

namespace zel::detail {
namespace {

// The line end is LF with at most one CR right before it.
std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

bool for_each_line(const char* path, const std::function<bool(std::string_view, bool)>& on_line) {
  const platform::FileDescriptor file(platform::open_regular(path, platform::OpenMode::read));
  if (!file.valid()) return false;
  char block[4096];
  std::string pending;    // the start of a line that continues in the next block
  bool too_long = false;  // the line being read has outgrown the bound; its bytes are dropped
  auto take = [&](std::string_view part) {
    if (too_long) return;
    if (pending.size() + part.size() > max_settings_line + 1) {  // + 1: room for a final CR
      too_long = true;
      pending.clear();
      pending.shrink_to_fit();
      return;
    }
    pending.append(part);
  };
  for (;;) {
    const std::ptrdiff_t got = platform::read_some(file.get(), block, sizeof block);
    if (got < 0) return false;
    if (got == 0) break;
    std::string_view rest(block, static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const auto lf = rest.find('\n');
      if (lf == std::string_view::npos) {
        take(rest);
        break;
      }
      take(rest.substr(0, lf));
      rest.remove_prefix(lf + 1);
      const std::string_view line = strip_cr(pending);
      const bool over = too_long || line.size() > max_settings_line;
      const bool more = on_line(over ? std::string_view() : line, over);
      pending.clear();
      too_long = false;
      if (!more) return true;
    }
  }
  // A CR at the very end is not followed by LF, so it belongs to the unended line.
  if (too_long || pending.size() > max_settings_line) {
    on_line({}, true);
  } else if (!pending.empty()) {
    on_line(pending, false);
  }
  return true;
}

}  // namespace zel::detail
