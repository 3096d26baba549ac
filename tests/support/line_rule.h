// The line rule of list and settings files, written plainly: the one model that the tests and the
// fuzz targets hold the libraries to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zel::test {

// One line of a file: its text, and the end that closed it.
struct Line {
  std::string_view text;
  std::string_view end;  // "\r\n", "\n", or "" for an unended last line
};

// Calls `visit(line)` for the lines of `bytes` in order until it returns true, and says whether it
// did. A line ends at LF; one CR right before the LF belongs to the line end, a CR anywhere else
// to the line; an unended last line is a line.
template <class Visit>
bool visit_lines(std::string_view bytes, Visit&& visit) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) return visit(Line{bytes, {}});
    const std::size_t cut = lf > 0 && bytes[lf - 1] == '\r' ? lf - 1 : lf;
    if (visit(Line{bytes.substr(0, cut), bytes.substr(cut, lf + 1 - cut)})) return true;
    bytes.remove_prefix(lf + 1);
  }
  return false;
}

// True when some line of `content` equals `text`. A text holding an LF is never a line.
inline bool reference_has_line(std::string_view content, std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return false;
  return visit_lines(content, [text](const Line& line) { return line.text == text; });
}

// One line of `content` as an owned value: its text, and how it ended ("crlf", "lf" or "none").
struct ReferenceLine {
  std::string text;
  std::string end;
  bool operator==(const ReferenceLine&) const = default;
};

// Every line of `content` in order; none for empty content.
inline std::vector<ReferenceLine> reference_lines(std::string_view content) {
  std::vector<ReferenceLine> lines;
  visit_lines(content, [&lines](const Line& line) {
    lines.push_back({std::string(line.text), line.end == "\r\n" ? "crlf" : line.end == "\n" ? "lf" : "none"});
    return false;
  });
  return lines;
}

}  // namespace zel::test
