// The file list's entries against the pattern files of the group's directory.
#include <algorithm>

#include "check/group_site.h"
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::check {
namespace {

// Whether a registration put this file aside: another's file found in an upload's place
// (platform::move_held), named after the target it stood at.
bool put_aside(std::string_view file) {
  const std::size_t at = file.rfind(platform::foreign_suffix);
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view rest = file.substr(at + platform::foreign_suffix.size());
  return rest.empty() ||
         (rest.size() > 1 && rest[0] == '-' && rest.find_first_not_of("0123456789", 1) == std::string_view::npos);
}

}  // namespace

std::vector<std::string> check_patterns(const GroupSite& group, const ListContent& files, const PatternFiles& patterns,
                                        Findings& findings) {
  const auto add = [&](Kind kind, const std::string& path, std::uint64_t line, const std::string& file,
                       std::string message) {
    findings.push_back({kind, path, line, group.name, file, std::move(message)});
  };
  const std::string of_group = " of the group " + store::quoted(group.name);
  Names bad;  // entries with a bad name
  for (const auto& [file, line] : files.entries) {
    if (const std::string why = store::name_refusal(store::NameKind::file, file); !why.empty()) {
      add(Kind::bad_name, group.file_list_path, line, file, "the file name " + store::quoted(file) + " " + why);
      bad.insert(file);
    } else if (!patterns.contains(file)) {
      add(Kind::pattern_missing, group.file_list_path, line, file,
          "the file " + store::quoted(file) + of_group + " has no pattern file");
    }
  }
  std::vector<std::string> unlisted;
  for (const std::string& file : patterns) {
    // A listed name was judged as an entry already: only a bad one needs saying again here.
    const bool listed = files.entries.contains(file);
    const std::string why =
        !listed || bad.contains(file) ? store::name_refusal(store::NameKind::file, file) : std::string();
    if (!why.empty() && put_aside(file)) {
      add(Kind::bad_name, group.directory_path + "/" + file, 0, file,
          "the file " + store::quoted(file) +
              " was found where an upload was filed and put aside: it is no pattern, "
              "and a repair leaves it for a person to look at");
    } else if (!why.empty()) {
      add(Kind::bad_name, group.directory_path + "/" + file, 0, file,
          "the file name " + store::quoted(file) + " " + why);
    } else if (!listed && files.known()) {
      add(Kind::pattern_not_listed, group.directory_path + "/" + file, 0, file,
          "the pattern file " + store::quoted(file) + " is not in the file list" + of_group);
      unlisted.push_back(file);
    }
  }
  std::sort(unlisted.begin(), unlisted.end());
  return unlisted;
}

}  // namespace zel::check
