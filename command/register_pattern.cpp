// The registration steps: check the names, append the three lists, make the group directory, move.
#include "command/register_pattern.h"

#include <array>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/system_calls.h"
#include "zel/lists.h"

namespace zel {
namespace {

constexpr std::string_view program = "dobby-register";
constexpr std::string_view group_list_name = "dobegrouplist";
constexpr std::string_view staged_name = "FileData";

// One line on standard error: "dobby-register: " and the formatted message.
ZEL_PRINTF_LIKE(1, 2) void report(const char* format, ...) {
  std::fprintf(stderr, "%.*s: ", static_cast<int>(program.size()), program.data());
  std::va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

// The pieces end to end, in one allocation.
template <typename... Pieces>
std::string join(const Pieces&... pieces) {
  const std::string_view views[] = {std::string_view(pieces)...};
  std::size_t size = 0;
  for (std::string_view view : views) size += view.size();
  std::string joined;
  joined.reserve(size);
  for (std::string_view view : views) joined.append(view);
  return joined;
}

// What a value must satisfy: names become path components, lines become list entries, and the
// pattern name, stored nowhere, need only fit.
enum class Rule { name, line, length };

struct Value {
  const char* what;
  std::string_view text;
  std::size_t limit;
  Rule rule;
};

struct Refusal {
  const char* why = nullptr;  // nullptr: accepted
  bool quote = false;         // the value is safe to show in the message
};

// Why a value is refused. Length and line ends are checked first, so that a value shown in a
// message is short and never breaks its line.
Refusal refusal(const Value& value) {
  if (value.text.size() > value.limit) return {"is too long"};
  if (value.rule == Rule::length) return {};
  if (value.text.find_first_of("\r\n") != std::string_view::npos) return {"holds a line end"};
  if (value.rule == Rule::line) return {};
  if (value.text.empty()) return {"is empty"};
  if (value.text.find_first_of("/\\") != std::string_view::npos) return {"holds a path separator", true};
  if (value.text == "." || value.text == "..") return {"names a directory", true};
  return {};
}

bool names_refused(std::string_view file_name, std::string_view group, std::string_view pattern,
                   std::string_view comment) {
  const std::array<Value, 4> values{{{"file name", file_name, max_file_name, Rule::name},
                                     {"group name", group, max_value, Rule::name},
                                     {"pattern name", pattern, max_value, Rule::length},
                                     {"comment", comment, max_value, Rule::line}}};
  for (const Value& value : values) {
    const Refusal refused = refusal(value);
    if (refused.why == nullptr) continue;
    if (refused.quote) {
      report("refused: the %s '%.*s' %s", value.what, static_cast<int>(value.text.size()), value.text.data(),
             refused.why);
    } else {
      report("refused: the %s %s", value.what, refused.why);
    }
    return true;
  }
  return false;
}

bool path_refused(const std::string& path) {
  if (path.size() > max_path) {
    report("refused: the path '%s' is longer than %zu characters", path.c_str(), max_path);
    return true;
  }
  if (path.find('\0') != std::string::npos) {
    report("refused: a path of the data store holds a NUL byte");
    return true;
  }
  return false;
}

void append(const std::string& list, std::string_view line) {
  if (!append_line_if_absent(platform::path_from_bytes(list), line)) {
    report("cannot add '%.*s' to '%s': %s", static_cast<int>(line.size()), line.data(), list.c_str(),
           platform::error_text(errno));
  }
}

void flush_directory(const std::string& directory) {
  if (platform::sync_directory(directory.c_str()) != 0) {
    report("cannot flush directory '%s': %s", directory.c_str(), platform::error_text(errno));
  }
}

}  // namespace

int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                     std::string_view comment, const DataDirs& dirs) {
  if (names_refused(file_name, group, pattern, comment)) return -1;
  const std::string group_list = join(dirs.dobby_dir, group_list_name);
  const std::string file_list = join(dirs.dobby_file_dir, group);
  const std::string detail_list = join(dirs.dobby_list_dir, group);
  const std::string group_dir = join(dirs.dobby_dir, group);
  const std::string staged = join(dirs.set_value_file_dir, staged_name);
  const std::string target = join(dirs.dobby_dir, group, "/", file_name);
  for (const std::string* path : {&group_list, &file_list, &detail_list, &group_dir, &staged, &target}) {
    if (path_refused(*path)) return -1;
  }

  append(group_list, group);
  append(file_list, file_name);
  append(detail_list, join(file_name, ",", group, ",", comment));

  if (platform::make_directory(group_dir.c_str()) == 0) {
    flush_directory(dirs.dobby_dir);
  } else if (const int error = errno; error != EEXIST || !platform::is_directory(group_dir.c_str())) {
    report("cannot create directory '%s': %s", group_dir.c_str(), platform::error_text(error));
  }

  if (platform::rename_noreplace(staged.c_str(), target.c_str()) == 0) {
    flush_directory(group_dir);
    flush_directory(dirs.set_value_file_dir);
  } else {
    report("cannot move '%s' to '%s': %s", staged.c_str(), target.c_str(), platform::error_text(errno));
  }
  return 0;
}

int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                     std::string_view comment) {
  return register_pattern(file_name, group, pattern, comment, data_dirs());
}

}  // namespace zel
