// The findings about a group as a whole: its name, its three pieces, its place in the group list.
#include "check/group_site.h"
#include "zel/store.h"

namespace zel::check {
namespace {

using platform::FileKind;

bool is_list(FileKind kind) { return kind == FileKind::regular; }

}  // namespace

bool check_group(const GroupSite& group, const std::string& group_list, bool group_list_known, Findings& findings) {
  const auto add = [&](Kind kind, const std::string& path, std::uint64_t line, std::string message) {
    findings.push_back({kind, path, line, group.name, std::nullopt, std::move(message)});
  };
  const std::string name = store::quoted(group.name);
  if (const std::string why = store::name_refusal(store::NameKind::group, group.name); !why.empty()) {
    const std::string message = "the group name " + name + " " + why;
    if (group.listed_line != 0) add(Kind::bad_name, group_list, group.listed_line, message);
    if (group.directory == FileKind::directory) add(Kind::bad_name, group.directory_path, 0, message);
    if (group.file_list != FileKind::missing) add(Kind::bad_name, group.file_list_path, 0, message);
    if (group.detail_list != FileKind::missing) add(Kind::bad_name, group.detail_list_path, 0, message);
    return false;
  }
  if (group.listed_line != 0) {
    if (group.directory == FileKind::missing) {
      add(Kind::group_without_directory, group_list, group.listed_line, "the group " + name + " has no directory");
    } else if (group.directory != FileKind::directory) {
      add(Kind::group_without_directory, group_list, group.listed_line,
          "the group " + name + " has no directory: " + store::quoted(group.directory_path) + " is not one");
    }
    if (group.file_list == FileKind::missing) {
      add(Kind::group_without_file_list, group_list, group.listed_line, "the group " + name + " has no file list");
    }
    if (group.detail_list == FileKind::missing) {
      add(Kind::group_without_detail_list, group_list, group.listed_line, "the group " + name + " has no detail list");
    }
  } else if (group_list_known) {
    const std::string message = "the group " + name + " is not in the group list";
    if (group.directory == FileKind::directory) add(Kind::group_not_listed, group.directory_path, 0, message);
    if (is_list(group.file_list)) add(Kind::group_not_listed, group.file_list_path, 0, message);
    if (is_list(group.detail_list)) add(Kind::group_not_listed, group.detail_list_path, 0, message);
  }
  return true;
}

bool check_group_spellings(const GroupSite& group, const std::string& group_list, Findings& findings) {
  if (group.other_spelling.empty()) return false;
  // At the first place the group was met under its first spelling.
  const std::string& path = group.listed_line != 0                 ? group_list
                            : group.directory != FileKind::missing ? group.directory_path
                            : group.file_list != FileKind::missing ? group.file_list_path
                                                                   : group.detail_list_path;
  const bool short_name = platform::name_case_key(group.name) != platform::name_case_key(group.other_spelling);
  findings.push_back(
      {Kind::case_twin, path, group.listed_line, group.name, std::nullopt,
       "the group " + store::quoted(group.name) + " stands as " + store::quoted(group.other_spelling) + " in " +
           group.other_place +
           (short_name ? "; one is Windows' short name of the other" : "; Windows does not tell names apart by case")});
  return true;
}

}  // namespace zel::check
