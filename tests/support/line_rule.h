// The list files' line rule, written plainly, as the reference the scanners are checked against.
#pragma once

#include <string_view>

namespace zel::test {

// True when some line of `content` equals `text`: split at LF, drop one CR right before each LF;
// an unended last line is a line. A text holding an LF is never a line.
inline bool reference_has_line(std::string_view content, std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line == text) return true;
    if (lf == std::string_view::npos) break;
    content.remove_prefix(lf + 1);
  }
  return false;
}

}  // namespace zel::test
