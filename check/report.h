// How findings, repairs and the summary are written: text lines for people and editors, or JSON lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "check/finding.h"

namespace zel::check {

// One finding on standard output: "PATH:LINE: KIND: message" ("PATH: KIND: message" without a
// line), or with `json` one object {"kind", "path", "line", "group", "file", "text"} whose members
// that do not apply are left out.
void print_finding(const Finding& finding, bool json);

// One change a repair made: "PATH: repaired: change", or {"repaired": {"path": …, "text": …}}.
void print_repair(std::string_view path, std::string_view change, bool json);

// The last JSON line: {"summary": {"groups": N, "files": N, "findings": N}}.
void print_json_summary(std::uint64_t groups, std::uint64_t files, std::uint64_t findings);

// "dobby-check: 1,204 groups, 98,311 patterns, 3 findings".
[[nodiscard]] std::string summary_line(std::uint64_t groups, std::uint64_t patterns, std::uint64_t findings);

// A count with its thousands separated by commas: "1,204".
[[nodiscard]] std::string with_commas(std::uint64_t count);

}  // namespace zel::check
