// Reading a line of Linux's mount table, /proc/self/mountinfo: plain text, the same on every build.
#include "platform/mountinfo.h"

#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {
namespace {

// A field with its octal escapes (\040 for a blank, \134 for a backslash) undone.
std::string unescaped(std::string_view field) {
  std::string text;
  text.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto octal = [&](std::size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
    if (field[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      text += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
      i += 3;
    } else {
      text += field[i];
    }
  }
  return text;
}

std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t end = line.find(' ', at);
    const std::size_t stop = end == std::string_view::npos ? line.size() : end;
    if (stop > at) fields.push_back(line.substr(at, stop - at));
    at = stop + 1;
  }
  return fields;
}

}  // namespace

// ID PARENT MAJOR:MINOR ROOT MOUNT-POINT MOUNT-OPTIONS [OPTIONAL-FIELDS...] - TYPE SOURCE SUPER-OPTIONS
bool parse_mountinfo_line(std::string_view line, MountFacts& facts, std::string& device) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  const std::vector<std::string_view> fields = fields_of(line);
  std::size_t dash = 6;
  while (dash < fields.size() && fields[dash] != "-") ++dash;
  // The type and the source after the separator; the file system's options may be missing.
  if (dash + 2 >= fields.size()) return false;
  if (fields[2].find(':') == std::string_view::npos) return false;
  device = std::string(fields[2]);
  facts.mount_point = unescaped(fields[4]);
  facts.type = unescaped(fields[dash + 1]);
  facts.source = unescaped(fields[dash + 2]);
  facts.options = std::string(fields[5]);
  if (dash + 3 < fields.size()) facts.options += "," + unescaped(fields[dash + 3]);
  facts.remote = false;
  return true;
}

}  // namespace zel::platform
