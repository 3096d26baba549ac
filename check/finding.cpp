// The words of the finding kinds and the order findings are reported in.
#include "check/finding.h"

#include <algorithm>
#include <array>
#include <tuple>

#include "store/names.h"

namespace zel::check {

std::string_view kind_word(Kind kind) {
  static constexpr std::array<std::string_view, 18> words{
      "not-regular",
      "byte-order-mark",
      "unended",
      "lf-only",
      "empty-line",
      "nul-byte",
      "duplicate",
      "case-twin",
      "bad-name",
      "group-without-directory",
      "group-without-file-list",
      "group-without-detail-list",
      "group-not-listed",
      "pattern-missing",
      "pattern-not-listed",
      "detail-without-file",
      "file-without-detail",
      "staged-upload",
  };
  return words.at(static_cast<std::size_t>(kind));
}

void sort_findings(Findings& findings) {
  std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return std::tie(a.path, a.line, a.kind) < std::tie(b.path, b.line, b.kind);
  });
}

std::string in_quotes(std::string_view name) { return "'" + printable(name) + "'"; }

}  // namespace zel::check
