// The walk through the store: the group list, the three directories of groups, then group by group.
#include "check/audit.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <memory>
#include <tuple>

#include "check/case_rules.h"
#include "check/group_names.h"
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

// The group that `name` names, met at `place`; a second spelling of it is noted, once. A name that
// is Windows' short name of a group directory (`long_name`) is that group (its directories give
// their long names only).
GroupSite& site_of(Sites& sites, const DataDirs& dirs, std::string_view name, std::string_view long_name,
                   std::string_view place) {
  const std::string_view spelling = long_name.empty() ? name : long_name;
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

// The regular files of part `part` of a group's directory. A directory of a group read in parts is
// listed once, with the first part, its files' names dealt to the parts on `dealt`; without a
// scratch file (`dealt` null) it is listed again for each part. What stands there that is a link
// is found with the first part.
PatternFiles pattern_files(const GroupSite& site, const Part& part, platform::ScratchPartitions* dealt, Audit& audit) {
  PatternFiles patterns;
  if (site.directory != FileKind::directory) return patterns;
  int error = 0;
  if (part.first() || dealt == nullptr) {
    const int listed = platform::list_directory(site.directory_path.c_str(), [&](std::string_view name, FileKind kind) {
      if (kind == FileKind::regular && dealt != nullptr) {
        if (error == 0 && !dealt->add(Part::of(name, part.count), name)) error = errno;
      } else if (kind == FileKind::regular && part.holds(name)) {
        patterns.emplace(name);
      }
      if (kind != FileKind::other || !part.first()) return;
      const std::string path = site.directory_path + "/" + std::string(name);
      if (platform::examine_file_at(platform::working_directory, path.c_str()).symbolic_link) {
        audit.findings.push_back({Kind::symlink, path, 0, site.name, std::string(name),
                                  symlink_message("where a pattern file would stand")});
      }
    });
    if (listed != 0 && error == 0) error = errno;
  }
  if (dealt != nullptr && error == 0 &&
      !dealt->for_each(part.index, [&](std::string_view name) { patterns.emplace(name); }))
    error = errno;
  if (error != 0 && (part.first() || dealt != nullptr)) audit.errors.push_back(cannot_read(site.directory_path, error));
  return patterns;
}

// One part of everything about a group with a good name: its lists, its directory, the rules
// between them.
void audit_group_part(const GroupSite& site, const Part& part, PartedList& file_list, PartedList& detail_list,
                      platform::ScratchPartitions* patterns_dealt, Audit& audit) {
  // A list that the directory's listing did not find is not looked for again: a group that only the
  // group list names costs no system call.
  ListContent files = site.file_list == FileKind::missing ? ListContent{} : file_list.part(part, audit.findings);
  note_list(site.file_list_path, files, audit, part);
  check_case_twins(site.file_list_path, files, &site.name, audit.findings);
  const PatternFiles patterns = pattern_files(site, part, patterns_dealt, audit);
  audit.patterns += patterns.size();
  const std::vector<std::string> unlisted = check_patterns(site, files, patterns, audit.findings);
  const ListContent details =
      site.detail_list == FileKind::missing ? ListContent{} : detail_list.part(part, audit.findings);
  note_list(site.detail_list_path, details, audit, part);
  const std::vector<std::string> named = check_details(site, files, details, unlisted, audit.findings);
  // A file the detail list already names may be added to a file list that is regular or absent.
  if (files.known()) {
    for (const std::string& file : named) audit.additions.push_back({site.file_list_path, file, false});
  }
}

// How many parts a group is read in: as many as keep each part's share of the bytes of these
// lists and directories (a directory's size grows with its entries, where the system says one)
// under part_bytes.
std::uint64_t parts_for(std::initializer_list<const std::string*> paths) {
  std::uint64_t bytes = 0;
  for (const std::string* path : paths)
    bytes += platform::examine_file_at(platform::working_directory, path->c_str()).size;
  return 1 + bytes / part_bytes;
}

void audit_group(const GroupSite& site, Audit& audit) {
  const std::uint64_t parts = site.file_list == FileKind::missing && site.detail_list == FileKind::missing &&
                                      site.directory != FileKind::directory
                                  ? 1
                                  : parts_for({&site.file_list_path, &site.detail_list_path, &site.directory_path});
  PartedList files(site.file_list_path, longest_file_line, parts);
  PartedList details(site.detail_list_path, longest_detail_line, parts);
  std::unique_ptr<platform::ScratchPartitions> patterns;
  if (parts > 1 && site.directory == FileKind::directory) {
    patterns = std::make_unique<platform::ScratchPartitions>(parts);
    if (!patterns->valid()) patterns.reset();
  }
  for (std::uint64_t index = 0; index < parts; ++index)
    audit_group_part(site, {index, parts}, files, details, patterns.get(), audit);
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

// Where each name of a group was met, as its findings say.
std::string_view place_of(GroupName::Source source) {
  switch (source) {
    case GroupName::Source::group_list:
      return "the group list";
    case GroupName::Source::dobby:
      return "Dobby/";
    case GroupName::Source::dobby_file:
      return "DobbyFile/";
    case GroupName::Source::dobby_list:
      return "DobbyList/";
  }
  return {};
}

// The names of every group, from the group list's entries and the entries of the three
// directories, dealt to `names` in that order (so that in each part a group's first spelling is
// the one met first), with the findings of the group list's lines and of the directories' entries
// that are no group. The group list's content comes back without entries. False when the names
// could not all be dealt (an error then says why).
bool deal_group_names(const DataDirs& dirs, const std::string& group_list, GroupNames& names, ListContent& listed,
                      Audit& audit) {
  int error = 0;
  const auto add = [&](GroupName::Source source, std::string_view name, FileKind kind, std::uint64_t line = 0,
                       bool nul_byte = false) {
    const std::string long_name = platform::long_name_of(dirs.dobby_dir, name);
    if (error == 0 && !names.add({source, line, nul_byte, kind, name, long_name})) error = errno;
    return error == 0;
  };
  listed =
      read_list_lines(group_list, longest_group_line, audit.findings, [&](const ListLine& judged, std::uint64_t line) {
        return add(GroupName::Source::group_list, judged.entry, FileKind::missing, line, judged.nul_byte);
      });
  note_list(group_list, listed, audit);
  list_store_directory(dirs.dobby_dir, audit, [&](std::string_view name, FileKind kind) {
    if (name == store::group_list_name || is_repair_leftover(dirs.dobby_dir, name, kind, audit)) return;
    add(GroupName::Source::dobby, name, kind);
    const std::string path = dirs.dobby_dir + std::string(name);
    if (kind == FileKind::other && platform::examine_file_at(platform::working_directory, path.c_str()).symbolic_link) {
      audit.findings.push_back({Kind::symlink, path, 0, std::string(name), std::nullopt,
                                symlink_message("where a group's directory would stand")});
    }
  });
  list_store_directory(dirs.dobby_file_dir, audit, [&](std::string_view name, FileKind kind) {
    if (!is_repair_leftover(dirs.dobby_file_dir, name, kind, audit)) add(GroupName::Source::dobby_file, name, kind);
  });
  list_store_directory(dirs.dobby_list_dir, audit, [&](std::string_view name, FileKind kind) {
    if (!is_repair_leftover(dirs.dobby_list_dir, name, kind, audit)) add(GroupName::Source::dobby_list, name, kind);
  });
  if (error != 0) {
    audit.errors.push_back(std::string("cannot deal the store's group names to a scratch file: ") +
                           platform::error_text(error));
  }
  return error == 0;
}

// What the walk through the parts keeps between them.
struct Walk {
  const DataDirs& dirs;
  const std::string& group_list;
  bool group_list_known;
  const Progress& progress;
  std::uint64_t done = 0;   // groups done
  std::uint64_t found = 0;  // what the names of the parts read so far name (groups or not)
};

// The groups of one part of `names`, each judged as a whole, in the order of their case keys.
bool audit_part(GroupNames& names, std::uint64_t part, Walk& walk, Audit& audit) {
  Sites sites;
  ListContent listed;  // the group list's entries of this part
  // The long names that the part's listed short names (Windows) were dealt with, so that none is
  // asked of the system twice.
  std::map<std::string, std::string, std::less<>> listed_long_names;
  bool listed_taken = false;
  const auto take_listed = [&] {
    if (listed_taken) return;
    listed_taken = true;
    check_case_twins(walk.group_list, listed, nullptr, audit.findings);
    for (const auto& [name, line] : listed.entries) {
      const auto long_name = listed_long_names.find(name);
      site_of(sites, walk.dirs, name, long_name == listed_long_names.end() ? "" : long_name->second, "the group list")
          .listed_line = line;
    }
    if (listed.mendable) audit.mendable.insert(walk.group_list);
    listed.entries = {};
    listed_long_names = {};
  };
  const bool read = names.for_each(part, [&](const GroupName& name) {
    if (name.source == GroupName::Source::group_list) {
      take_list_entry(walk.group_list, name.name, name.line, name.nul_byte, listed, audit.findings);
      if (!name.long_name.empty()) listed_long_names.try_emplace(std::string(name.name), name.long_name);
      return;
    }
    take_listed();  // the part's names from the list come before those from the directories
    GroupSite& site = site_of(sites, walk.dirs, name.name, name.long_name, place_of(name.source));
    if (name.source == GroupName::Source::dobby) site.directory = name.kind;
    if (name.source == GroupName::Source::dobby_file) site.file_list = name.kind;
    if (name.source == GroupName::Source::dobby_list) site.detail_list = name.kind;
  });
  if (!read) {
    audit.errors.push_back(std::string("cannot read the store's group names back from a scratch file: ") +
                           platform::error_text(errno));
    return false;
  }
  take_listed();

  walk.found += sites.size();
  audit.groups += sites.size();
  for (const auto& [name, site] : sites) {
    if (walk.progress && walk.done % 256 == 0) walk.progress(walk.done, walk.found, part, names.parts());
    ++walk.done;
    // A name found only as something other than a directory in Dobby/ is no group.
    if (site.listed_line == 0 && site.directory != FileKind::directory && site.file_list == FileKind::missing &&
        site.detail_list == FileKind::missing) {
      --audit.groups;
      continue;
    }
    // Two spellings of one group: the twin is reported, and a repair adds neither to a list.
    const bool twinned = check_group_spellings(site, walk.group_list, audit.findings);
    if (check_group(site, walk.group_list, walk.group_list_known, audit.findings)) {
      audit_group(site, audit);
      if (!twinned && site.listed_line == 0 && walk.group_list_known && site.directory == FileKind::directory &&
          site.file_list == FileKind::regular && site.detail_list == FileKind::regular) {
        audit.additions.push_back({walk.group_list, site.name, true});
      }
    } else {
      // A bad name's lists are still lists: their lines are held to the rules.
      if (site.file_list != FileKind::missing) audit_list_alone(site.file_list_path, longest_file_line, audit);
      if (site.detail_list != FileKind::missing) audit_list_alone(site.detail_list_path, longest_detail_line, audit);
    }
  }
  // What a registration writes there: each group's directory and lists.
  std::vector<std::string> written;
  for (const auto& [name, site] : sites) {
    if (site.directory == FileKind::directory) written.push_back(site.directory_path);
    if (site.file_list == FileKind::regular) written.push_back(site.file_list_path);
    if (site.detail_list == FileKind::regular) written.push_back(site.detail_list_path);
  }
  check_writable(walk.dirs, written, audit.findings);
  return true;
}

}  // namespace

Audit audit_store(const DataDirs& dirs, const Progress& progress) {
  Audit audit;
  if (store_directory_linked(dirs, audit)) return audit;
  const std::string group_list = dirs.dobby_dir + std::string(store::group_list_name);
  // What a registration writes beside the groups: the store's directories and the group list.
  std::vector<std::string> written;
  for (const std::string* directory : store::store_directories(dirs))
    written.push_back(store::without_final_slash(*directory));
  written.push_back(group_list);
  check_writable(dirs, written, audit.findings);

  GroupNames names;
  ListContent listed;
  if (deal_group_names(dirs, group_list, names, listed, audit)) {
    Walk walk{dirs, group_list, listed.known(), progress};
    for (std::uint64_t part = 0; part < names.parts(); ++part) {
      if (!audit_part(names, part, walk, audit)) break;
    }
    if (progress) progress(walk.done, walk.found, names.parts() - 1, names.parts());
  }
  check_staged_upload(dirs, audit.findings, audit.abandoned);
  std::stable_sort(audit.additions.begin(), audit.additions.end(), [](const Addition& a, const Addition& b) {
    return std::tie(a.list, a.text) < std::tie(b.list, b.text);
  });
  return audit;
}

}  // namespace zel::check
