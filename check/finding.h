// What dobby-check finds: the kinds of finding, fixed words, and one finding where it stands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::check {

// In the order a line's findings are listed when several stand at one place.
enum class Kind {
  not_regular,
  byte_order_mark,
  unended,
  lf_only,
  empty_line,
  nul_byte,
  duplicate,
  case_twin,
  bad_name,
  group_without_directory,
  group_without_file_list,
  group_without_detail_list,
  group_not_listed,
  pattern_missing,
  pattern_not_listed,
  detail_without_file,
  file_without_detail,
  staged_upload,
};

// The kind's word as output shows it ("lf-only", "group-not-listed").
[[nodiscard]] std::string_view kind_word(Kind kind);

struct Finding {
  Kind kind;
  std::string path;                  // as the command composed it
  std::uint64_t line = 0;            // 1-based; 0 where no line applies
  std::optional<std::string> group;  // the group's name, for findings about a group, its patterns or details
  std::optional<std::string> file;   // the file's name, for findings about a file
  std::string message;               // names quoted and escaped
};

using Findings = std::vector<Finding>;

// Puts findings in their output order: by path (bytes), then line, then kind.
void sort_findings(Findings& findings);

// `name` quoted for a message: 'name', its control and non-ASCII bytes escaped.
[[nodiscard]] std::string in_quotes(std::string_view name);

}  // namespace zel::check
