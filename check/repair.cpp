// The repairs: one list at a time, read and rewritten under its lock, or appended to.
#include "check/repair.h"

#include <cerrno>
#include <map>

#include "check/report.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/lists.h"

namespace zel::check {
namespace {

bool mendable(Kind kind) {
  return kind == Kind::byte_order_mark || kind == Kind::unended || kind == Kind::lf_only || kind == Kind::empty_line ||
         kind == Kind::duplicate;
}

std::string added(const Addition& addition) {
  return std::string("added ") + (addition.is_group ? "group " : "file ") + in_quotes(addition.text);
}

// A list's new content and the changes that make it, from its lines as they are now.
struct Rewrite {
  std::string original;  // the bytes as read, to put back should the rewrite fail
  std::string content;
  std::vector<std::string> changes;
};

// The list is read by its path while the caller holds its lock: lists are rewritten in place,
// never replaced, so the path names the locked file.
Rewrite plan_rewrite(const std::string& path, const std::vector<const Addition*>& additions, int& error) {
  Rewrite plan;
  Names seen;
  const LinesRead read = for_each_line(platform::path_from_bytes(path), [&](const Line& read_line) {
    Line line = read_line;
    const std::string number = std::to_string(line.number);
    plan.original.append(line.text).append(line.end == LineEnd::crlf ? "\r\n" : line.end == LineEnd::lf ? "\n" : "");
    if (line.number == 1 && line.text.starts_with(utf8_byte_order_mark)) {
      line.text.remove_prefix(utf8_byte_order_mark.size());
      plan.changes.emplace_back("removed the byte-order mark at the start of line 1");
    }
    if (line.text.empty()) {
      plan.changes.push_back("removed empty line " + number);
    } else if (!seen.emplace(line.text).second) {
      plan.changes.push_back("removed duplicate line " + number + " " + in_quotes(line.text));
    } else {
      plan.content.append(line.text).append("\r\n");
      if (line.end == LineEnd::lf) plan.changes.push_back("made line " + number + " end in CR LF");
      if (line.end == LineEnd::none) plan.changes.push_back("ended the last line " + number);
    }
    return true;
  });
  error = read.outcome == LinesOutcome::read ? 0 : read.error;
  for (const Addition* addition : additions) {
    if (!seen.emplace(addition->text).second) continue;  // a registration added it meanwhile
    plan.content.append(addition->text).append("\r\n");
    plan.changes.push_back(added(*addition));
  }
  return plan;
}

// Rewrites one existing list; false with errno on failure.
bool rewrite_list(const std::string& path, const std::vector<const Addition*>& additions,
                  std::vector<std::string>& changes) {
  platform::FileDescriptor file(platform::open_regular(path.c_str(), platform::OpenMode::update));
  if (!file.valid()) return false;
  if (platform::lock_exclusive(file.get()) != 0) return false;
  int error = 0;
  Rewrite plan = plan_rewrite(path, additions, error);
  if (error != 0) {
    errno = error;
    return false;
  }
  if (plan.changes.empty()) return true;  // nothing to mend any more: not written at all
  if (platform::rewrite_content(file.get(), plan.content.data(), plan.content.size()) != 0) {
    error = errno;
    platform::rewrite_content(file.get(), plan.original.data(), plan.original.size());  // as it was, if it can
    errno = error;
    return false;
  }
  if (platform::sync_file(file.get()) != 0 || file.close() != 0) return false;
  changes = std::move(plan.changes);
  return true;
}

}  // namespace

RepairResult repair_store(const Audit& audit, bool json) {
  // Each list once, in output order, with what it is to get.
  std::map<std::string, std::vector<const Addition*>> lists;
  for (const Finding& finding : audit.findings) {
    if (mendable(finding.kind)) lists[finding.path];
  }
  for (const Addition& addition : audit.additions) lists[addition.list].push_back(&addition);

  RepairResult result;
  for (const auto& [path, additions] : lists) {
    std::vector<std::string> changes;
    bool done = true;
    platform::FileKind kind = platform::FileKind::other;
    if (platform::file_kind(path.c_str(), false, kind) == 0 && kind == platform::FileKind::missing) {
      // A list that is not there yet is made as a registration makes it.
      for (const Addition* addition : additions) {
        if (!append_line_if_absent(platform::path_from_bytes(path), addition->text)) {
          done = false;
          break;
        }
        changes.push_back(added(*addition));
      }
    } else {
      done = rewrite_list(path, additions, changes);
    }
    if (!done) result.errors.push_back("cannot repair " + in_quotes(path) + ": " + platform::error_text(errno));
    for (const std::string& change : changes) print_repair(path, change, json);
    result.changes += changes.size();
  }
  return result;
}

}  // namespace zel::check
