// The repairs: each list the audit found mendable mended by zel::lists, and each change said.
#include "check/repair.h"

#include <array>
#include <cerrno>
#include <map>
#include <optional>

#include "check/report.h"
#include "check/staged_upload.h"
#include "platform/system_calls.h"
#include "zel/lists.h"
#include "zel/store.h"

namespace zel::check {
namespace {

// Where a path the audit names stands: the opened store directory that holds it (and that
// directory's path, ending in '/', for messages) and its name there.
struct Place {
  int dir = -1;
  std::string directory;
  std::string name;
};

// The audit names every list and upload as its store directory's path followed by its name.
std::optional<Place> place_of(const DataDirs& dirs, const store::OpenedStore& opened, const std::string& path) {
  const auto directories = store::store_directories(dirs);
  const std::array<int, 4> fds{opened.dobby(), opened.dobby_file(), opened.dobby_list(), opened.staging()};
  std::optional<Place> place;
  for (std::size_t k = 0; k < directories.size(); ++k) {
    const std::string& directory = *directories[k];
    if (!path.starts_with(directory) || (place && place->directory.size() > directory.size())) continue;
    const std::string name = path.substr(directory.size());
    if (name.empty() || name.find_first_of(platform::path_separators) != std::string::npos) continue;
    place = Place{fds[k], directory, name};
  }
  return place;
}

// A change as its repair line says it, for the list in `directory`; `group` tells what an added line is.
std::string change_text(const ListChange& change, const std::string& directory, bool group) {
  const std::string line = std::to_string(change.line);
  switch (change.kind) {
    case ListChange::removed_byte_order_mark:
      return "removed the byte-order mark at the start of line 1";
    case ListChange::removed_empty_line:
      return "removed empty line " + line;
    case ListChange::removed_duplicate:
      return "removed duplicate line " + line + " " + store::quoted(change.text);
    case ListChange::made_crlf:
      return "made line " + line + " end in CR LF";
    case ListChange::ended_last_line:
      return "ended the last line " + line;
    case ListChange::added:
      return std::string("added ") + (group ? "group " : "file ") + store::quoted(change.text);
    case ListChange::removed_leftover:
      return "removed " + store::quoted(directory + change.text) + ", left over by a repair cut short";
    case ListChange::finished_cut_short:
      return "finished a repair that was cut short";
  }
  return {};
}

}  // namespace

RepairResult repair_store(const Audit& audit, const DataDirs& dirs, const store::OpenedStore& opened, bool json) {
  // Each list once, in output order, with what it is to get.
  struct Mend {
    std::vector<std::string_view> additions;
    bool groups = false;  // the additions are groups (the group list's), else files
  };
  std::map<std::string, Mend> lists;
  for (const std::string& path : audit.mendable) lists[path];
  for (const Addition& addition : audit.additions) {
    Mend& mend = lists[addition.list];
    mend.additions.emplace_back(addition.text);
    mend.groups = addition.is_group;
  }
  // A list holding a line longer than any entry is left alone: rewriting it would hold the line
  // whole, and what wrote it was no registration, so what it means is for a person to judge.
  for (const std::string& path : audit.left_alone) lists.erase(path);

  RepairResult result;
  const auto outside = [&](const std::string& path) {
    result.errors.push_back("cannot repair " + store::quoted(path) + ": it is not in one of the store's directories");
  };
  for (const auto& list : lists) {
    const std::string& path = list.first;
    const Mend& mend = list.second;
    const std::optional<Place> place = place_of(dirs, opened, path);
    if (!place) {
      outside(path);
      continue;
    }
    // Each change said as it is given: a list may have millions to say.
    if (!mend_list_at(place->dir, place->name, mend.additions, [&](const ListChange& change) {
          print_repair(path, change_text(change, place->directory, mend.groups), json);
          ++result.changes;
        })) {
      result.errors.push_back("cannot repair " + store::quoted(path) + ": " + platform::error_text(errno));
    }
  }
  // Asked again just before: a page may have come back to it meanwhile only by holding it.
  for (const std::string& path : audit.abandoned) {
    const std::optional<Place> place = place_of(dirs, opened, path);
    if (!place) {
      outside(path);
      continue;
    }
    if (!upload_abandoned(place->dir, place->name)) continue;
    if (platform::remove_file_at(place->dir, place->name.c_str()) != 0) {
      result.errors.push_back("cannot remove " + store::quoted(path) + ": " + platform::error_text(errno));
      continue;
    }
    print_repair(path, "removed the upload a page left behind", json);
    ++result.changes;
  }
  return result;
}

}  // namespace zel::check
