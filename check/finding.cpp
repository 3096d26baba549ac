// The order findings are reported in.
#include "check/finding.h"

#include <algorithm>
#include <tuple>

namespace zel::check {

void sort_findings(Findings& findings) {
  std::sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return std::tie(a.path, a.line, a.kind) < std::tie(b.path, b.line, b.kind);
  });
}

}  // namespace zel::check
