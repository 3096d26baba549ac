// The repairs: each list the audit found mendable mended by zel::lists, and each change said.
#include "check/repair.h"

#include <cerrno>
#include <map>

#include "check/report.h"
#include "check/staged_upload.h"
#include "platform/system_calls.h"
#include "zel/lists.h"
#include "zel/store.h"

namespace zel::check {
namespace {

// A change as its repair line says it; `group` tells what an added line is.
std::string change_text(const ListChange& change, bool group) {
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
      return "removed " + store::quoted(change.text) + ", left over by a repair cut short";
    case ListChange::finished_cut_short:
      return "finished a repair that was cut short";
  }
  return {};
}

}  // namespace

RepairResult repair_store(const Audit& audit, bool json) {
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
  for (const auto& list : lists) {
    const std::string& path = list.first;
    const Mend& mend = list.second;
    // Each change said as it is given: a list may have millions to say.
    if (!mend_list(platform::path_from_bytes(path), mend.additions, [&](const ListChange& change) {
          print_repair(path, change_text(change, mend.groups), json);
          ++result.changes;
        })) {
      result.errors.push_back("cannot repair " + store::quoted(path) + ": " + platform::error_text(errno));
    }
  }
  // Asked again just before: a page may have come back to it meanwhile only by holding it.
  for (const std::string& path : audit.abandoned) {
    if (!upload_abandoned(path)) continue;
    if (platform::remove_file(path.c_str()) != 0) {
      result.errors.push_back("cannot remove " + store::quoted(path) + ": " + platform::error_text(errno));
      continue;
    }
    print_repair(path, "removed the upload a page left behind", json);
    ++result.changes;
  }
  return result;
}

}  // namespace zel::check
