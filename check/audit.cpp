// The walk through the store: the group list, the three directories of groups, then group by group.
#include "check/audit.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <tuple>

#include "check/case_rules.h"
#include "check/staged_upload.h"
#include "check/writability.h"
#include "zel/lists.h"
#include "zel/store.h"

namespace zel::check {
namespace {

using platform::FileKind;

// What is known of each group before its own files are read, by the key its spellings share
// (platform::name_case_key: the name itself where case tells names apart).
using Sites = std::map<std::string, GroupSite, std::less<>>;

// The group that `name` names, met at `place`; a second spelling of it is noted, once. A listed
// name that is Windows' short name of a group directory is that group (its directories give their
// long names only).
GroupSite& site_of(Sites& sites, const DataDirs& dirs, std::string_view name, std::string_view place) {
  const std::string long_name = platform::long_name_of(dirs.dobby_dir, name);
  const std::string_view spelling = long_name.empty() ? name : std::string_view(long_name);
  auto [at, inserted] = sites.try_emplace(platform::name_case_key(spelling));
  GroupSite& site = at->second;
  if (inserted) {
    site.name = spelling;
    site.directory_path = dirs.dobby_dir + site.name;
    site.file_list_path = dirs.dobby_file_dir + site.name;
    site.detail_list_path = dirs.dobby_list_dir + site.name;
  }
  if (name != site.name && site.other_spelling.empty()) {
    site.other_spelling = name;
    site.other_place = place;
  }
  return site;
}

std::string cannot_read(const std::string& path, int error) {
  return "cannot read " + store::quoted(path) + ": " + platform::error_text(error);
}

// The entries of one of the store's directories (whose path ends in '/'). A symbolic link is
// `other`, never what it leads to: a link in the store's place would lead a write or a report
// elsewhere.
void list_store_directory(const std::string& directory, Audit& audit,
                          const std::function<void(std::string_view, FileKind)>& on_entry) {
  const int listed = platform::list_directory(directory.c_str(), on_entry);
  if (listed != 0) {
    audit.errors.push_back(cannot_read(store::without_final_slash(directory), errno));
  }
}

// A list's repair journal, or the name it is written under first, as a repair cut short leaves
// them: a finding at the list, and no group of that name. False for any other name.
bool is_repair_leftover(const std::string& directory, std::string_view name, FileKind kind, Audit& audit) {
  for (const std::string_view suffix : {repair_journal_suffix, repair_staging_suffix}) {
    if (!name.ends_with(suffix) || name.size() == suffix.size()) continue;
    const std::string list = directory + std::string(name.substr(0, name.size() - suffix.size()));
    const std::string leftover = store::quoted(directory + std::string(name));
    audit.mendable.insert(list);
    // No repair writes anything but a regular file there: whatever else stands is no journal, and
    // a repair removes it.
    const std::string message =
        kind != FileKind::regular
            ? leftover + " stands beside the list and is no regular file, so no repair wrote it; a repair removes it"
        : suffix == repair_journal_suffix
            ? "a repair of the list was cut short; its content from before is kept in " + leftover
            : "a repair of the list was cut short before it changed it; " + leftover + " is left over";
    audit.findings.push_back({Kind::interrupted_repair, list, 0, std::nullopt, std::nullopt, message});
    return true;
  }
  return false;
}

// What the reading of a list tells beyond its findings: an error (once, with the first part),
// and what a repair is to do there.
void note_list(const std::string& path, const ListContent& list, Audit& audit, const Part& part = {}) {
  if (list.state == ListState::unreadable && part.first()) audit.errors.push_back(cannot_read(path, list.error));
  if (list.mendable) audit.mendable.insert(path);
  if (list.left_alone()) audit.left_alone.insert(path);
}

// How much of a group's lists is read into memory at once: a group whose lists are bigger is read
// in parts, each holding the entries of its share of the names.
constexpr std::uint64_t part_bytes = std::uint64_t{1} << 20;

// One part of everything about a group with a good name: its lists, its directory, the rules
// between them.
void audit_group_part(const GroupSite& site, const Part& part, PartedList& file_list, PartedList& detail_list,
                      Audit& audit) {
  ListContent files = file_list.part(part, audit.findings);
  note_list(site.file_list_path, files, audit, part);
  check_case_twins(site.file_list_path, files, &site.name, audit.findings);
  PatternFiles patterns;
  if (site.directory == FileKind::directory) {
    const int listed = platform::list_directory(site.directory_path.c_str(), [&](std::string_view name, FileKind kind) {
      if (kind == FileKind::regular && part.holds(name)) patterns.emplace(name);
      if (kind != FileKind::other || !part.first()) return;
      const std::string path = site.directory_path + "/" + std::string(name);
      if (platform::examine_file_at(platform::working_directory, path.c_str()).symbolic_link) {
        audit.findings.push_back({Kind::symlink, path, 0, site.name, std::string(name),
                                  symlink_message("where a pattern file would stand")});
      }
    });
    if (listed != 0 && part.first()) audit.errors.push_back(cannot_read(site.directory_path, errno));
  }
  audit.patterns += patterns.size();
  const std::vector<std::string> unlisted = check_patterns(site, files, patterns, audit.findings);
  const ListContent details = detail_list.part(part, audit.findings);
  note_list(site.detail_list_path, details, audit, part);
  const std::vector<std::string> named = check_details(site, files, details, unlisted, audit.findings);
  // A file the detail list already names may be added to a file list that is regular or absent.
  if (files.known()) {
    for (const std::string& file : named) audit.additions.push_back({site.file_list_path, file, false});
  }
}

// How many parts lists of these paths are read in: as many as keep each part's share of their
// bytes under part_bytes.
std::uint64_t parts_for(std::initializer_list<const std::string*> lists) {
  std::uint64_t bytes = 0;
  for (const std::string* list : lists)
    bytes += platform::examine_file_at(platform::working_directory, list->c_str()).size;
  return 1 + bytes / part_bytes;
}

void audit_group(const GroupSite& site, Audit& audit) {
  const std::uint64_t parts = parts_for({&site.file_list_path, &site.detail_list_path});
  PartedList files(site.file_list_path, longest_file_line, parts);
  PartedList details(site.detail_list_path, longest_detail_line, parts);
  for (std::uint64_t index = 0; index < parts; ++index) audit_group_part(site, {index, parts}, files, details, audit);
}

// A list of a group with a bad name: its lines are still held to the rules, part by part.
void audit_list_alone(const std::string& path, std::size_t longest, Audit& audit) {
  const std::uint64_t parts = parts_for({&path});
  PartedList list(path, longest, parts);
  for (std::uint64_t index = 0; index < parts; ++index) {
    const Part part{index, parts};
    note_list(path, list.part(part, audit.findings), audit, part);
  }
}

// A store directory that is a symbolic link leads elsewhere: each is a finding, and nothing is read
// through one, nor anything else of a store that is not all where it stands. (The root and the
// directories above it may be links: the site lays its store out so.)
bool store_directory_linked(const DataDirs& dirs, Audit& audit) {
  bool linked = false;
  for (const std::string* directory : store::store_directories(dirs)) {
    const std::string path = store::without_final_slash(*directory);
    if (!platform::examine_file_at(platform::working_directory, path.c_str()).symbolic_link) continue;
    audit.findings.push_back(
        {Kind::symlink, path, 0, std::nullopt, std::nullopt, symlink_message("where a store directory would stand")});
    linked = true;
  }
  return linked;
}

}  // namespace

Audit audit_store(const DataDirs& dirs, const Progress& progress) {
  Audit audit;
  if (store_directory_linked(dirs, audit)) return audit;
  Sites sites;
  const std::string group_list = dirs.dobby_dir + std::string(store::group_list_name);
  ListContent listed = read_list(group_list, longest_group_line, audit.findings);
  note_list(group_list, listed, audit);
  check_case_twins(group_list, listed, nullptr, audit.findings);
  for (const auto& [name, line] : listed.entries) site_of(sites, dirs, name, "the group list").listed_line = line;

  list_store_directory(dirs.dobby_dir, audit, [&](std::string_view name, FileKind kind) {
    if (name != store::group_list_name && !is_repair_leftover(dirs.dobby_dir, name, kind, audit)) {
      site_of(sites, dirs, name, "Dobby/").directory = kind;
      const std::string path = dirs.dobby_dir + std::string(name);
      if (kind == FileKind::other &&
          platform::examine_file_at(platform::working_directory, path.c_str()).symbolic_link) {
        audit.findings.push_back({Kind::symlink, path, 0, std::string(name), std::nullopt,
                                  symlink_message("where a group's directory would stand")});
      }
    }
  });
  list_store_directory(dirs.dobby_file_dir, audit, [&](std::string_view name, FileKind kind) {
    if (!is_repair_leftover(dirs.dobby_file_dir, name, kind, audit))
      site_of(sites, dirs, name, "DobbyFile/").file_list = kind;
  });
  list_store_directory(dirs.dobby_list_dir, audit, [&](std::string_view name, FileKind kind) {
    if (!is_repair_leftover(dirs.dobby_list_dir, name, kind, audit)) {
      site_of(sites, dirs, name, "DobbyList/").detail_list = kind;
    }
  });

  audit.groups = sites.size();
  std::uint64_t done = 0;
  for (const auto& [name, site] : sites) {
    if (progress && done % 256 == 0) progress(done, sites.size());
    ++done;
    // A name found only as something other than a directory in Dobby/ is no group.
    if (site.listed_line == 0 && site.directory != FileKind::directory && site.file_list == FileKind::missing &&
        site.detail_list == FileKind::missing) {
      --audit.groups;
      continue;
    }
    // Two spellings of one group: the twin is reported, and a repair adds neither to a list.
    const bool twinned = check_group_spellings(site, group_list, audit.findings);
    if (check_group(site, group_list, listed.known(), audit.findings)) {
      audit_group(site, audit);
      if (!twinned && site.listed_line == 0 && listed.known() && site.directory == FileKind::directory &&
          site.file_list == FileKind::regular && site.detail_list == FileKind::regular) {
        audit.additions.push_back({group_list, site.name, true});
      }
    } else {
      // A bad name's lists are still lists: their lines are held to the rules.
      if (site.file_list != FileKind::missing) audit_list_alone(site.file_list_path, longest_file_line, audit);
      if (site.detail_list != FileKind::missing) audit_list_alone(site.detail_list_path, longest_detail_line, audit);
    }
  }
  if (progress) progress(done, sites.size());
  // What a registration writes: the store's directories, the group list, each group's directory and lists.
  std::vector<std::string> written;
  for (const std::string* directory : store::store_directories(dirs))
    written.push_back(store::without_final_slash(*directory));
  written.push_back(group_list);
  for (const auto& [name, site] : sites) {
    if (site.directory == FileKind::directory) written.push_back(site.directory_path);
    if (site.file_list == FileKind::regular) written.push_back(site.file_list_path);
    if (site.detail_list == FileKind::regular) written.push_back(site.detail_list_path);
  }
  check_writable(dirs, written, audit.findings);
  check_staged_upload(dirs, audit.findings, audit.abandoned);
  std::stable_sort(audit.additions.begin(), audit.additions.end(), [](const Addition& a, const Addition& b) {
    return std::tie(a.list, a.text) < std::tie(b.list, b.text);
  });
  return audit;
}

}  // namespace zel::check
