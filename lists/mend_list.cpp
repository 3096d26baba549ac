// Mending a list: read and rewritten in its format under its lock with its journal, or made whole.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "lists/line_reader.h"
#include "platform/file_descriptor.h"
#include "platform/scratch_partitions.h"
#include "platform/system_calls.h"
#include "zel/lists.h"

namespace zel {
namespace {

using Additions = std::vector<std::string_view>;

// A list as the calls name it: its directory (or the working directory) and its name there; its
// journal and the journal's staging file stand beside it under its name and a suffix.
struct ListPlace {
  int dir;
  std::string name;

  [[nodiscard]] std::string beside(std::string_view suffix) const { return name + std::string(suffix); }
};

// Makes an entry made or removed in the list's directory durable.
int sync_list_directory(const ListPlace& list) {
  if (list.dir != platform::working_directory) return platform::sync_open_directory(list.dir);
  return platform::sync_parent_directory(list.name);
}

// How many bytes of a list's entries one partition of the search for repeats holds at once.
constexpr std::uint64_t partition_bytes = std::uint64_t{1} << 20;

// What a rewrite is to do, from a first pass over the list's lines as they are now: the lines
// that repeat an earlier one (in order), the additions not in the list yet, whether anything
// changes at all.
struct Plan {
  std::vector<std::uint64_t> repeats;
  Additions additions;
  bool changes = false;
};

// The lines of the open file `source` (a list or its journal, read from its start) that repeat an
// earlier one. A big list is dealt by its entries' hashes to partitions on a scratch file and each
// partition is judged alone, so that memory stays bounded however long the list; `on_entry` sees
// every entry as it is read. False with errno.
bool find_repeats(int source, const std::function<void(std::string_view)>& on_entry, Plan& plan, int& error) {
  const platform::FileOffset size = platform::regular_file_size(source);
  if (size < 0 || platform::set_file_position(source, 0) != 0) {
    error = size < 0 ? platform::error_not_regular_file : errno;
    return false;
  }
  const auto parts = static_cast<std::size_t>(1 + static_cast<std::uint64_t>(size) / partition_bytes);
  std::unique_ptr<platform::ScratchPartitions> scratch;
  if (parts > 1) scratch = std::make_unique<platform::ScratchPartitions>(parts);
  if (scratch && !scratch->valid()) scratch.reset();  // then held whole, as a small list is
  std::unordered_set<std::string> seen;
  std::string record;
  int scratch_error = 0;
  const LinesRead read = detail::for_each_line_of(source, [&](const Line& line) {
    const ListLine judged = judge_list_line(line);
    plan.changes = plan.changes || judged.mendable();
    if (judged.empty()) return true;
    on_entry(judged.entry);
    if (!scratch) {
      if (!seen.emplace(judged.entry).second) plan.repeats.push_back(line.number);
      return true;
    }
    record.assign(reinterpret_cast<const char*>(&line.number), sizeof line.number).append(judged.entry);
    if (scratch->add(std::hash<std::string_view>{}(judged.entry) % parts, record)) return true;
    scratch_error = errno;
    return false;
  });
  error = read.outcome == LinesOutcome::read ? scratch_error : read.error;
  if (error != 0) return false;
  for (std::size_t part = 0; scratch && part < parts; ++part) {
    seen.clear();
    const bool judged = scratch->for_each(part, [&](std::string_view bytes) {
      std::uint64_t number = 0;
      std::memcpy(&number, bytes.data(), sizeof number);
      if (!seen.emplace(bytes.substr(sizeof number)).second) plan.repeats.push_back(number);
    });
    if (!judged) {
      error = errno;
      return false;
    }
  }
  std::sort(plan.repeats.begin(), plan.repeats.end());
  plan.changes = plan.changes || !plan.repeats.empty();
  return true;
}

// The plan for the list (or its journal), open as `source`, read while the caller holds the list's lock.
bool plan_rewrite(int source, const Additions& additions, Plan& plan, int& error) {
  std::unordered_set<std::string_view> missing;  // the additions not found in the list (yet)
  for (const std::string_view addition : additions) missing.insert(addition);
  if (!find_repeats(
          source,
          [&](std::string_view entry) {
            if (!missing.empty()) missing.erase(entry);
          },
          plan, error)) {
    return false;
  }
  for (const std::string_view addition : additions) {
    if (missing.erase(addition) == 0) continue;  // in the list already (a registration added it meanwhile), or twice
    plan.additions.push_back(addition);
  }
  plan.changes = plan.changes || !plan.additions.empty();
  return true;
}

// Buffered writes to the list, in blocks.
class BlockWriter {
 public:
  explicit BlockWriter(int fd) : fd_(fd) {}
  bool put(std::string_view bytes) {
    buffer_.append(bytes);
    return buffer_.size() < block || flush();
  }
  bool flush() {
    const bool written = platform::write_all(fd_, buffer_.data(), buffer_.size()) == 0;
    buffer_.clear();
    return written;
  }

 private:
  static constexpr std::size_t block = 256 * 1024;
  int fd_;
  std::string buffer_;
};

// Writes the list's new content to `fd` (cut to nothing, at its start) from its bytes from before
// in the open file `source` (read from its start) and `plan`, adding each change to `changes` as
// it is made. False with errno.
bool write_rewrite(int fd, int source, const Plan& plan, std::vector<ListChange>& changes) {
  if (platform::set_file_position(source, 0) != 0) return false;
  BlockWriter out(fd);
  auto repeat = plan.repeats.begin();
  bool written = true;
  const LinesRead read = detail::for_each_line_of(source, [&](const Line& line) {
    const std::uint64_t number = line.number;
    const ListLine judged = judge_list_line(line);
    if (judged.byte_order_mark) changes.push_back({ListChange::removed_byte_order_mark, 1, {}});
    if (judged.empty()) {
      changes.push_back({ListChange::removed_empty_line, number, {}});
      return true;
    }
    if (repeat != plan.repeats.end() && *repeat == number) {
      ++repeat;
      changes.push_back({ListChange::removed_duplicate, number, std::string(judged.entry)});
      return true;
    }
    written = out.put(judged.entry) && out.put("\r\n");
    if (judged.end == LineEnd::lf) changes.push_back({ListChange::made_crlf, number, {}});
    if (judged.end == LineEnd::none) changes.push_back({ListChange::ended_last_line, number, {}});
    return written;
  });
  if (!written) return false;
  if (read.outcome != LinesOutcome::read) {
    errno = read.error;
    return false;
  }
  for (const std::string_view addition : plan.additions) {
    if (!out.put(addition) || !out.put("\r\n")) return false;
    changes.push_back({ListChange::added, 0, std::string(addition)});
  }
  return out.flush();
}

// Copies every byte of `from` (from its start) to `to` at its file position. 0 or −1 with errno.
int copy_bytes(int from, int to) {
  std::string block(256 * 1024, '\0');
  for (platform::FileOffset at = 0;;) {
    const std::ptrdiff_t got = platform::read_at(from, block.data(), block.size(), at);
    if (got < 0) return -1;
    if (got == 0) return 0;
    if (platform::write_all(to, block.data(), static_cast<std::size_t>(got)) != 0) return -1;
    at += got;
  }
}

// Removes what a cut-short repair may have left beside the list as `name`, whatever it is (a
// directory too, with what it holds; a link itself, never what it leads to): 1 when it did, 0 when
// there was nothing, −1 with errno when it stays.
int remove_leftover(const ListPlace& list, const std::string& name) {
  if (platform::remove_tree_at(list.dir, name.c_str()) == 0) return 1;
  return errno == ENOENT ? 0 : -1;
}

// Writes as `staging` beside the list what `write` writes to the descriptor it is given (0 or −1
// with errno) and, once that is on disk, gives it the name `name` there (which must not exist) and
// flushes the directory: `name` then stands whole or not at all, whenever the run is cut short.
// False with errno; then `name` was not made.
bool write_whole(const ListPlace& list, const std::string& staging, const std::string& name,
                 const std::function<int(int)>& write) {
  if (remove_leftover(list, staging) < 0) return false;
  platform::FileDescriptor file(platform::create_new_file_at(list.dir, staging.c_str()));
  if (!file.valid()) return false;
  if (write(file.get()) != 0 || platform::sync_file(file.get()) != 0 || file.close() != 0 ||
      platform::move_noreplace_at(list.dir, staging.c_str(), list.dir, name.c_str()) != 0) {
    const int error = errno;
    platform::remove_file_at(list.dir, staging.c_str());
    errno = error;
    return false;
  }
  return sync_list_directory(list) == 0;
}

// Removes the list's journal for good, before the list's lock goes: a journal that came back after
// a crash would undo what registrations add once the lock is free.
bool remove_journal(const ListPlace& list) {
  return platform::remove_file_at(list.dir, list.beside(repair_journal_suffix).c_str()) == 0 &&
         sync_list_directory(list) == 0;
}

// Rewrites one existing list under its lock; false with errno on failure. The list keeps its file,
// so that a registration waiting for the lock appends to the file that is the list: its bytes from
// before go to the journal first, and the journal goes only once the new content is on disk. A
// journal found here is a repair cut short: its bytes are the list's, and it is finished now.
bool rewrite_list(const ListPlace& list, const Additions& additions, std::vector<ListChange>& changes) {
  platform::FileDescriptor file(platform::open_unfollowed_at(list.dir, list.name.c_str(), platform::OpenMode::update));
  if (!file.valid()) return false;
  if (platform::lock_exclusive(file.get()) != 0) return false;
  const std::string journal = list.beside(repair_journal_suffix);
  const std::string staging = list.beside(repair_staging_suffix);
  const platform::FileStatus journal_status = platform::examine_file_at(list.dir, journal.c_str());
  if (journal_status.error != 0) return false;
  platform::FileKind journal_kind = journal_status.kind;
  // A journal that is no regular file holds no list's bytes: no repair wrote it. It goes, and the
  // list is mended as it stands.
  if (journal_kind != platform::FileKind::missing && journal_kind != platform::FileKind::regular) {
    if (remove_leftover(list, journal) < 0 || sync_list_directory(list) != 0) return false;
    changes.push_back({ListChange::removed_leftover, 0, journal});
    journal_kind = platform::FileKind::missing;
  }
  const bool cut_short = journal_kind == platform::FileKind::regular;
  // The bytes from before: the journal's, when one stands; else the list's own.
  std::optional<platform::FileDescriptor> before;
  if (cut_short) {
    before.emplace(platform::open_unfollowed_at(list.dir, journal.c_str(), platform::OpenMode::read));
    if (!before->valid()) return false;
  }
  int error = 0;
  Plan plan;
  if (!plan_rewrite(cut_short ? before->get() : file.get(), additions, plan, error)) {
    errno = error;
    return false;
  }
  const int leftover = remove_leftover(list, staging);
  if (leftover < 0) return false;
  if (leftover > 0) changes.push_back({ListChange::removed_leftover, 0, staging});
  if (!cut_short && !plan.changes) return true;  // nothing to mend any more: not written at all
  if (!cut_short) {
    if (!write_whole(list, staging, journal, [&](int to) { return copy_bytes(file.get(), to); })) return false;
    before.emplace(platform::open_unfollowed_at(list.dir, journal.c_str(), platform::OpenMode::read));
    if (!before->valid()) return false;
  }
  // Cut first, then written: until the flush, a crash leaves the list short, never old bytes
  // behind new ones that would read as entries nobody wrote.
  std::vector<ListChange> made;
  if (platform::truncate_file(file.get(), 0) != 0 || platform::set_file_position(file.get(), 0) != 0 ||
      !write_rewrite(file.get(), before->get(), plan, made) || platform::sync_file(file.get()) != 0) {
    error = errno;
    // As it was, if it can be; else the journal stays for the next repair.
    if (platform::truncate_file(file.get(), 0) == 0 && platform::set_file_position(file.get(), 0) == 0 &&
        copy_bytes(before->get(), file.get()) == 0 && platform::sync_file(file.get()) == 0) {
      remove_journal(list);
    }
    errno = error;
    return false;
  }
  if (!remove_journal(list) || file.close() != 0) return false;
  if (cut_short) changes.push_back({ListChange::finished_cut_short, 0, {}});
  changes.insert(changes.end(), made.begin(), made.end());
  return true;
}

// Makes a list that is not there yet with the additions, whole or not at all; one that a
// registration made meanwhile is rewritten instead. False with errno on failure.
bool create_list(const ListPlace& list, const Additions& additions, std::vector<ListChange>& changes) {
  const std::string staging = list.beside(repair_staging_suffix);
  if (additions.empty()) {  // only what a repair cut short left over
    const int leftover = remove_leftover(list, staging);
    if (leftover > 0) changes.push_back({ListChange::removed_leftover, 0, staging});
    return leftover >= 0;
  }
  std::string content;
  for (const std::string_view addition : additions) content.append(addition).append("\r\n");
  if (!write_whole(list, staging, list.name,
                   [&](int to) { return platform::write_all(to, content.data(), content.size()); })) {
    return errno == EEXIST && rewrite_list(list, additions, changes);
  }
  for (const std::string_view addition : additions) changes.push_back({ListChange::added, 0, std::string(addition)});
  return true;
}

}  // namespace

bool mend_list_at(int dir, std::string_view name, const std::vector<std::string_view>& additions,
                  std::vector<ListChange>& changes) {
  const ListPlace list{dir, std::string(name)};
  const platform::FileStatus status = platform::examine_file_at(list.dir, list.name.c_str());
  if (status.error == 0 && status.kind == platform::FileKind::missing) {
    return create_list(list, additions, changes);
  }
  return rewrite_list(list, additions, changes);
}

bool mend_list(const std::filesystem::path& path, const std::vector<std::string_view>& additions,
               std::vector<ListChange>& changes) {
  return mend_list_at(platform::working_directory, platform::path_bytes(path), additions, changes);
}

}  // namespace zel
