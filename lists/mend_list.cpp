// Mending a list: read and rewritten in its format under its lock with its journal, or made whole.
#include <cerrno>
#include <string>
#include <unordered_set>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/lists.h"

namespace zel {
namespace {

using Additions = std::vector<std::string_view>;

// A list's new content and the changes that make it, from its lines as they are now.
struct Rewrite {
  std::string original;  // the bytes as read, to put back should the rewrite fail
  std::string content;
  std::vector<ListChange> changes;
};

// The list (or its journal) is read by its path while the caller holds the list's lock: lists are
// rewritten in place, never replaced, so the path names the locked file.
Rewrite plan_rewrite(const std::string& path, const Additions& additions, int& error) {
  Rewrite plan;
  std::unordered_set<std::string> seen;
  const LinesRead read = for_each_line(
      platform::path_from_bytes(path),
      [&](const Line& line) {
        const std::uint64_t number = line.number;
        plan.original.append(line.text).append(line.end == LineEnd::crlf ? "\r\n"
                                               : line.end == LineEnd::lf ? "\n"
                                                                         : "");
        const ListLine judged = judge_list_line(line);
        if (judged.byte_order_mark) plan.changes.push_back({ListChange::removed_byte_order_mark, 1, {}});
        if (judged.empty()) {
          plan.changes.push_back({ListChange::removed_empty_line, number, {}});
        } else if (!seen.emplace(judged.entry).second) {
          plan.changes.push_back({ListChange::removed_duplicate, number, std::string(judged.entry)});
        } else {
          plan.content.append(judged.entry).append("\r\n");
          if (judged.end == LineEnd::lf) plan.changes.push_back({ListChange::made_crlf, number, {}});
          if (judged.end == LineEnd::none) plan.changes.push_back({ListChange::ended_last_line, number, {}});
        }
        return true;
      },
      LineLimits{.follow_link = false});
  error = read.outcome == LinesOutcome::read            ? 0
          : read.outcome == LinesOutcome::symbolic_link ? platform::error_symbolic_link
                                                        : read.error;
  for (const std::string_view addition : additions) {
    if (!seen.emplace(addition).second) continue;  // a registration added it meanwhile
    plan.content.append(addition).append("\r\n");
    plan.changes.push_back({ListChange::added, 0, std::string(addition)});
  }
  return plan;
}

// Removes what a cut-short repair may have left at `path`: 1 when it did, 0 when there was
// nothing, −1 with errno when it stays.
int remove_leftover(const std::string& path) {
  if (platform::remove_file(path.c_str()) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

// Writes `bytes` under `staging` and, once they are on disk, gives them the name `name` (which
// must not exist) and flushes the directory: `name` then stands whole or not at all, whenever the
// run is cut short. False with errno; then `name` was not made.
bool write_whole(const std::string& staging, const std::string& name, std::string_view bytes) {
  if (remove_leftover(staging) < 0) return false;
  platform::FileDescriptor file(platform::create_exclusive(staging.c_str()));
  if (!file.valid()) return false;
  if (platform::write_all(file.get(), bytes.data(), bytes.size()) != 0 || platform::sync_file(file.get()) != 0 ||
      file.close() != 0 || platform::move_noreplace(staging.c_str(), name.c_str()) != 0) {
    const int error = errno;
    platform::remove_file(staging.c_str());
    errno = error;
    return false;
  }
  return platform::sync_parent_directory(name) == 0;
}

// Removes the list's journal for good, before the list's lock goes: a journal that came back after
// a crash would undo what registrations add once the lock is free.
bool remove_journal(const std::string& journal) {
  return platform::remove_file(journal.c_str()) == 0 && platform::sync_parent_directory(journal) == 0;
}

// Rewrites one existing list under its lock; false with errno on failure. The list keeps its file,
// so that a registration waiting for the lock appends to the file that is the list: its bytes from
// before go to the journal first, and the journal goes only once the new content is on disk. A
// journal found here is a repair cut short: its bytes are the list's, and it is finished now.
bool rewrite_list(const std::string& path, const Additions& additions, std::vector<ListChange>& changes) {
  platform::FileDescriptor file(platform::open_unfollowed(path.c_str(), platform::OpenMode::update));
  if (!file.valid()) return false;
  if (platform::lock_exclusive(file.get()) != 0) return false;
  const std::string journal = path + std::string(repair_journal_suffix);
  const std::string staging = path + std::string(repair_staging_suffix);
  platform::FileKind journal_kind = platform::FileKind::missing;
  if (platform::file_kind(journal.c_str(), false, journal_kind) != 0) return false;
  if (journal_kind != platform::FileKind::missing && journal_kind != platform::FileKind::regular) {
    errno = platform::error_not_regular_file;
    return false;
  }
  const bool cut_short = journal_kind == platform::FileKind::regular;
  int error = 0;
  Rewrite plan = plan_rewrite(cut_short ? journal : path, additions, error);
  if (error != 0) {
    errno = error;
    return false;
  }
  const int leftover = remove_leftover(staging);
  if (leftover < 0) return false;
  if (leftover > 0) changes.push_back({ListChange::removed_leftover, 0, staging});
  if (!cut_short && plan.changes.empty()) return true;  // nothing to mend any more: not written at all
  if (!cut_short && !write_whole(staging, journal, plan.original)) return false;
  // Cut first, then written: until the flush, a crash leaves the list short, never old bytes
  // behind new ones that would read as entries nobody wrote.
  if (platform::truncate_file(file.get(), 0) != 0 || platform::set_file_position(file.get(), 0) != 0 ||
      platform::write_all(file.get(), plan.content.data(), plan.content.size()) != 0 ||
      platform::sync_file(file.get()) != 0) {
    error = errno;
    // As it was, if it can be; else the journal stays for the next repair.
    if (platform::truncate_file(file.get(), 0) == 0 && platform::set_file_position(file.get(), 0) == 0 &&
        platform::write_all(file.get(), plan.original.data(), plan.original.size()) == 0 &&
        platform::sync_file(file.get()) == 0) {
      remove_journal(journal);
    }
    errno = error;
    return false;
  }
  if (!remove_journal(journal) || file.close() != 0) return false;
  if (cut_short) changes.push_back({ListChange::finished_cut_short, 0, {}});
  changes.insert(changes.end(), plan.changes.begin(), plan.changes.end());
  return true;
}

// Makes a list that is not there yet with the additions, whole or not at all; one that a
// registration made meanwhile is rewritten instead. False with errno on failure.
bool create_list(const std::string& path, const Additions& additions, std::vector<ListChange>& changes) {
  const std::string staging = path + std::string(repair_staging_suffix);
  if (additions.empty()) {  // only what a repair cut short left over
    const int leftover = remove_leftover(staging);
    if (leftover > 0) changes.push_back({ListChange::removed_leftover, 0, staging});
    return leftover >= 0;
  }
  std::string content;
  for (const std::string_view addition : additions) content.append(addition).append("\r\n");
  if (!write_whole(staging, path, content)) {
    return errno == EEXIST && rewrite_list(path, additions, changes);
  }
  for (const std::string_view addition : additions) changes.push_back({ListChange::added, 0, std::string(addition)});
  return true;
}

}  // namespace

bool mend_list(const std::filesystem::path& path, const std::vector<std::string_view>& additions,
               std::vector<ListChange>& changes) {
  const std::string bytes = platform::path_bytes(path);
  platform::FileKind kind = platform::FileKind::other;
  if (platform::file_kind(bytes.c_str(), false, kind) == 0 && kind == platform::FileKind::missing) {
    return create_list(bytes, additions, changes);
  }
  return rewrite_list(bytes, additions, changes);
}

}  // namespace zel
