// The detail list's lines against the file list's entries.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "check/group_site.h"
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::check {

std::vector<std::string> check_details(const GroupSite& group, const ListContent& files, const ListContent& details,
                                       const std::vector<std::string>& unlisted, Findings& findings) {
  if (!files.known() || !details.known()) return {};
  const std::unordered_set<std::string_view> unlisted_files(unlisted.begin(), unlisted.end());
  std::unordered_set<std::string_view> described;  // entries some line begins with
  std::vector<std::string> named;                  // unlisted pattern files some line begins with
  // Every reading of a line is tried: a file name may hold commas (an old registration's). Where
  // names differ only in case and name one file (Windows), the group's other spelling (reported
  // as a case-twin of the group) and a file's spelling in another case (reported here) name the
  // same group and file.
  std::vector<std::string_view> spellings{group.name};
  if (!group.other_spelling.empty()) spellings.emplace_back(group.other_spelling);
  std::unordered_map<std::string, std::string_view> entry_by_key;
  std::unordered_map<std::string, std::string_view> entry_by_long_name;  // an entry that is a short name
  if (platform::names_ignore_case) {
    for (const auto& [file, line] : files.entries) {
      entry_by_key.try_emplace(platform::name_case_key(file), file);
      const std::string long_name = platform::long_name_of(group.directory_path + "/", file);
      if (!long_name.empty()) entry_by_long_name.try_emplace(platform::name_case_key(long_name), file);
    }
  }
  for (const auto& [text, line] : details.entries) {
    const std::string_view detail = text;
    bool matched = false;
    for (const std::string_view spelling : spellings) {
      for (auto fields = store::read_detail_line(detail, spelling); fields;
           fields = store::read_detail_line(detail, spelling, fields->file.size() + 1)) {
        const std::string_view file = fields->file;
        if (const auto entry = files.entries.find(file); entry != files.entries.end()) {
          described.insert(entry->first);
          matched = true;
        } else if (const auto pattern = unlisted_files.find(file); pattern != unlisted_files.end()) {
          named.emplace_back(*pattern);
        } else if (const auto short_entry = entry_by_long_name.find(platform::name_case_key(file));
                   short_entry != entry_by_long_name.end()) {
          described.insert(short_entry->second);  // the entry's short name is its finding, with its pattern
          matched = true;
        } else if (const auto twin = entry_by_key.find(platform::name_case_key(file)); twin != entry_by_key.end()) {
          described.insert(twin->second);
          matched = true;
          findings.push_back({Kind::case_twin, group.detail_list_path, line, group.name, std::string(twin->second),
                              "the file " + store::quoted(file) + " stands as " + store::quoted(twin->second) +
                                  " in the file list; Windows does not tell names apart by case"});
        }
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
