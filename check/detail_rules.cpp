// The detail list's lines against the file list's entries.
#include <algorithm>
#include <unordered_set>

#include "check/group_site.h"
#include "zel/store.h"

namespace zel::check {

std::vector<std::string> check_details(const GroupSite& group, const ListContent& files, const ListContent& details,
                                       const std::vector<std::string>& unlisted, Findings& findings) {
  if (!files.known() || !details.known()) return {};
  const std::unordered_set<std::string_view> unlisted_files(unlisted.begin(), unlisted.end());
  std::unordered_set<std::string_view> described;  // entries some line begins with
  std::vector<std::string> named;                  // unlisted pattern files some line begins with
  // Every reading of a line is tried: a file name may hold commas (an old registration's).
  for (const auto& [text, line] : details.entries) {
    const std::string_view detail = text;
    bool matched = false;
    for (auto fields = store::read_detail_line(detail, group.name); fields;
         fields = store::read_detail_line(detail, group.name, fields->file.size() + 1)) {
      const std::string_view file = fields->file;
      if (const auto entry = files.entries.find(file); entry != files.entries.end()) {
        described.insert(entry->first);
        matched = true;
      } else if (const auto pattern = unlisted_files.find(file); pattern != unlisted_files.end()) {
        named.emplace_back(*pattern);
      }
    }
    if (!matched) {
      findings.push_back(
          {Kind::detail_without_file, group.detail_list_path, line, group.name, std::nullopt,
           "the detail line " + store::quoted(detail) + " names no file of the group " + store::quoted(group.name)});
    }
  }
  for (const auto& [file, line] : files.entries) {
    if (described.contains(file) || !store::name_refusal(store::NameKind::file, file).empty()) continue;
    findings.push_back(
        {Kind::file_without_detail, group.file_list_path, line, group.name, file,
         "the file " + store::quoted(file) + " of the group " + store::quoted(group.name) + " has no detail line"});
  }
  std::sort(named.begin(), named.end());
  named.erase(std::unique(named.begin(), named.end()), named.end());
  return named;
}

}  // namespace zel::check
