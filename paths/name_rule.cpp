// The name rules of the store.
#include <string>
#include <utility>

#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::store {
namespace {

constexpr bool has_line_end(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

NameRefusal broken(NameRule rule, std::string reason) { return {rule, std::move(reason)}; }

// A name and a composed path are refused for a NUL byte alike.
NameRefusal holds_nul_byte() { return broken(NameRule::nul_byte, "holds a NUL byte"); }

}  // namespace

std::string too_long(std::size_t size, std::size_t limit) {
  return "is " + std::to_string(size) + " bytes long; at most " + std::to_string(limit);
}

NameRefusal judge_name(NameKind kind, std::string_view name) {
  const std::size_t limit = kind == NameKind::file ? max_file_name : max_value;
  if (name.size() > limit) return broken(NameRule::too_long, too_long(name.size(), limit));
  if (name.empty()) return broken(NameRule::empty, "is empty");
  if (has_line_end(name)) return broken(NameRule::line_end, "holds a line end");
  if (platform::name_holds_any(name, "/\\")) return broken(NameRule::path_separator, "holds a path separator");
  if (name == "." || name == "..") return broken(NameRule::directory, "names a directory");
  if (name.find(',') != std::string_view::npos) return broken(NameRule::comma, "holds a comma");
  if (name.find('\0') != std::string_view::npos) return holds_nul_byte();
  if (kind == NameKind::group && platform::same_file_name(name, group_list_name)) {
    return broken(NameRule::group_list, "is the group list's own name");
  }
  std::string reason = platform::reserved_name_reason(name);
  if (reason.empty()) return {};
  return broken(NameRule::system, std::move(reason));
}

NameRefusal judge_comment(std::string_view comment) {
  if (comment.size() > max_value) return broken(NameRule::too_long, too_long(comment.size(), max_value));
  if (has_line_end(comment)) return broken(NameRule::line_end, "holds a line end");
  return {};
}

NameRefusal judge_path(std::string_view path) {
  if (path.size() > max_path) return broken(NameRule::too_long, too_long(path.size(), max_path));
  if (path.find('\0') != std::string_view::npos) return holds_nul_byte();
  return {};
}

std::string name_refusal(NameKind kind, std::string_view name) { return judge_name(kind, name).reason; }

std::string comment_refusal(std::string_view comment) { return judge_comment(comment).reason; }

}  // namespace zel::store
