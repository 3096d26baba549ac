// The name rules of the store.
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::store {
namespace {

constexpr bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::string too_long(std::size_t size, std::size_t limit) {
  return "is " + std::to_string(size) + " bytes long; at most " + std::to_string(limit);
}

std::string name_refusal(NameKind kind, std::string_view name) {
  const std::size_t limit = kind == NameKind::file ? max_file_name : max_value;
  if (name.size() > limit) return too_long(name.size(), limit);
  if (name.empty()) return "is empty";
  if (has_line_end(name)) return "holds a line end";
  if (platform::name_holds_any(name, "/\\")) return "holds a path separator";
  if (name == "." || name == "..") return "names a directory";
  if (name.find(',') != std::string_view::npos) return "holds a comma";
  if (name.find('\0') != std::string_view::npos) return "holds a NUL byte";
  if (kind == NameKind::group && platform::same_file_name(name, group_list_name)) return "is the group list's own name";
  return platform::reserved_name_reason(name);
}

std::string comment_refusal(std::string_view comment) {
  if (comment.size() > max_value) return too_long(comment.size(), max_value);
  if (has_line_end(comment)) return "holds a line end";
  return {};
}

}  // namespace zel::store
