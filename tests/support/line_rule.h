// The list files' line rule, written plainly, as the reference the scanners are checked against.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// One line of `content` by the same rule: its text, and how it ended ("crlf", "lf" or "none").
struct ReferenceLine {
  std::string text;
  std::string end;
  bool operator==(const ReferenceLine&) const = default;
};

// Every line of `content` in order, by the rule above; none for empty content.
inline std::vector<ReferenceLine> reference_lines(std::string_view content) {
  std::vector<ReferenceLine> lines;
  while (!content.empty()) {
    const std::size_t lf = content.find('\n');
    if (lf == std::string_view::npos) {
      lines.push_back({std::string(content), "none"});
      break;
    }
    std::string_view line = content.substr(0, lf);
    const bool crlf = line.ends_with('\r');
    if (crlf) line.remove_suffix(1);
    lines.push_back({std::string(line), crlf ? "crlf" : "lf"});
    content.remove_prefix(lf + 1);
  }
  return lines;
}

}  // namespace zel::test
