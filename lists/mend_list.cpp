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

// The numbers of the lines that repeat an earlier one: a sorted list of them, or, once they are
// more than one in 64 lines of a list of `lines` lines, a bit for each line, so that they never
// take more than a bit a line.
class RepeatedLines {
 public:
  explicit RepeatedLines(std::uint64_t lines = 0) : lines_(lines) {}

  // Adds line `line` (at most `lines`), in any order.
  void add(std::uint64_t line) {
    ++count_;
    if (bits_.empty()) {
      numbers_.push_back(line);
      if (lines_ == 0 || numbers_.size() <= lines_ / 64 + 1) return;
      bits_.assign(static_cast<std::size_t>(lines_ / 64 + 1), 0);
      for (const std::uint64_t number : numbers_) set(number);
      numbers_ = {};
      return;
    }
    set(line);
  }
  // Once every line is added.
  void sort() { std::sort(numbers_.begin(), numbers_.end()); }

  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] bool contains(std::uint64_t line) const {
    if (!bits_.empty()) return line <= lines_ && ((bits_[static_cast<std::size_t>(line / 64)] >> (line % 64)) & 1) != 0;
    return std::binary_search(numbers_.begin(), numbers_.end(), line);
  }

 private:
  void set(std::uint64_t line) { bits_[static_cast<std::size_t>(line / 64)] |= std::uint64_t{1} << (line % 64); }

  std::uint64_t lines_;
  std::uint64_t count_ = 0;
  std::vector<std::uint64_t> numbers_;
  std::vector<std::uint64_t> bits_;
};

// What a rewrite is to do, from a first pass over the list's lines as they are now: the lines
// that repeat an earlier one, the additions not in the list yet, whether anything changes at all.
struct Plan {
  RepeatedLines repeats;
  Additions additions;
  bool changes = false;
};

// The changes a rewrite makes, in order: held up to a budget, then in blocks on a scratch file
// (platform::open_scratch_file), so that a list with very many lines to mend is mended in bounded
// memory; given back once the list is mended. Where no scratch file can be had they stay held.
class ChangeLog {
 public:
  void add(ListChange change) {
    held_bytes_ += sizeof change + change.text.size();
    held_.push_back(std::move(change));
    if (held_bytes_ > held_budget && !spill_failed_) spill();
  }

  // Gives each change in the order added; false with errno when the scratch file cannot be read.
  bool replay(const std::function<void(const ListChange&)>& visit) {
    std::string window;
    std::size_t at = 0;
    // The next `size` bytes of the file from `offset` on, through the window.
    platform::FileOffset offset = 0;
    const auto take = [&](void* out, std::size_t size) {
      while (window.size() - at < size) {
        std::string block(256 * 1024, '\0');
        const std::ptrdiff_t got = platform::read_at(scratch_->get(), block.data(), block.size(), offset);
        if (got <= 0) {
          if (got == 0) errno = EIO;  // shorter than what was written to it
          return false;
        }
        offset += got;
        window.erase(0, at).append(block.data(), static_cast<std::size_t>(got));
        at = 0;
      }
      std::memcpy(out, window.data() + at, size);
      at += size;
      return true;
    };
    ListChange change{};
    for (platform::FileOffset read = 0; read < end_;) {
      char kind = 0;
      std::uint32_t length = 0;
      if (!take(&kind, 1) || !take(&change.line, sizeof change.line) || !take(&length, sizeof length)) return false;
      change.kind = static_cast<ListChange::Kind>(kind);
      change.text.resize(length);
      if (!take(change.text.data(), length)) return false;
      read += static_cast<platform::FileOffset>(1 + sizeof change.line + sizeof length + length);
      visit(change);
    }
    for (const ListChange& held : held_) visit(held);
    return true;
  }

 private:
  static constexpr std::size_t held_budget = std::size_t{1} << 20;

  // Each change as kind (1 byte), line (8), the text's length (4) and text, in the machine's order:
  // the file never leaves the process.
  void spill() {
    if (!scratch_) scratch_.emplace(platform::open_scratch_file());
    std::string bytes;
    for (const ListChange& change : held_) {
      bytes += static_cast<char>(change.kind);
      const auto length = static_cast<std::uint32_t>(change.text.size());
      bytes.append(reinterpret_cast<const char*>(&change.line), sizeof change.line)
          .append(reinterpret_cast<const char*>(&length), sizeof length)
          .append(change.text);
    }
    if (!scratch_->valid() || platform::set_file_position(scratch_->get(), end_) != 0 ||
        platform::write_all(scratch_->get(), bytes.data(), bytes.size()) != 0) {
      spill_failed_ = true;  // then held, as a short log is
      return;
    }
    end_ += static_cast<platform::FileOffset>(bytes.size());
    held_.clear();
    held_bytes_ = 0;
  }

  std::vector<ListChange> held_;
  std::size_t held_bytes_ = 0;
  std::optional<platform::FileDescriptor> scratch_;
  platform::FileOffset end_ = 0;
  bool spill_failed_ = false;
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
  std::uint64_t lines = 0;
  const LinesRead read = detail::for_each_line_of(source, [&](const Line& line) {
    const ListLine judged = judge_list_line(line);
    plan.changes = plan.changes || judged.mendable();
    lines = line.number;
    if (judged.empty()) return true;
    on_entry(judged.entry);
    if (!scratch) {
      if (!seen.emplace(judged.entry).second) plan.repeats.add(line.number);
      return true;
    }
    record.assign(reinterpret_cast<const char*>(&line.number), sizeof line.number).append(judged.entry);
    if (scratch->add(std::hash<std::string_view>{}(judged.entry) % parts, record)) return true;
    scratch_error = errno;
    return false;
  });
  error = read.outcome == LinesOutcome::read ? scratch_error : read.error;
  if (error != 0) return false;
  if (scratch) plan.repeats = RepeatedLines(lines);
  for (std::size_t part = 0; scratch && part < parts; ++part) {
    seen.clear();
    const bool judged = scratch->for_each(part, [&](std::string_view bytes) {
      std::uint64_t number = 0;
      std::memcpy(&number, bytes.data(), sizeof number);
      if (!seen.emplace(bytes.substr(sizeof number)).second) plan.repeats.add(number);
    });
    if (!judged) {
      error = errno;
      return false;
    }
  }
  plan.repeats.sort();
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
bool write_rewrite(int fd, int source, const Plan& plan, ChangeLog& changes) {
  if (platform::set_file_position(source, 0) != 0) return false;
  BlockWriter out(fd);
  bool written = true;
  const LinesRead read = detail::for_each_line_of(source, [&](const Line& line) {
    const std::uint64_t number = line.number;
    const ListLine judged = judge_list_line(line);
    if (judged.byte_order_mark) changes.add({ListChange::removed_byte_order_mark, 1, {}});
    if (judged.empty()) {
      changes.add({ListChange::removed_empty_line, number, {}});
      return true;
    }
    if (plan.repeats.contains(number)) {
      changes.add({ListChange::removed_duplicate, number, std::string(judged.entry)});
      return true;
    }
    written = out.put(judged.entry) && out.put("\r\n");
    if (judged.end == LineEnd::lf) changes.add({ListChange::made_crlf, number, {}});
    if (judged.end == LineEnd::none) changes.add({ListChange::ended_last_line, number, {}});
    return written;
  });
  if (!written) return false;
  if (read.outcome != LinesOutcome::read) {
    errno = read.error;
    return false;
  }
  for (const std::string_view addition : plan.additions) {
    if (!out.put(addition) || !out.put("\r\n")) return false;
    changes.add({ListChange::added, 0, std::string(addition)});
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

// What mending a list changed: what it did to what a repair cut short left (said also when the
// mending then fails), and the list's own changes, said once it is mended.
struct Changes {
  std::vector<ListChange> before;
  ChangeLog made;
};

// Rewrites one existing list under its lock; false with errno on failure. The list keeps its file,
// so that a registration waiting for the lock appends to the file that is the list: its bytes from
// before go to the journal first, and the journal goes only once the new content is on disk. A
// journal found here is a repair cut short: its bytes are the list's, and it is finished now.
bool rewrite_list(const ListPlace& list, const Additions& additions, Changes& changes) {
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
    changes.before.push_back({ListChange::removed_leftover, 0, journal});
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
  if (leftover > 0) changes.before.push_back({ListChange::removed_leftover, 0, staging});
  if (!cut_short && !plan.changes) return true;  // nothing to mend any more: not written at all
  if (!cut_short) {
    if (!write_whole(list, staging, journal, [&](int to) { return copy_bytes(file.get(), to); })) return false;
    before.emplace(platform::open_unfollowed_at(list.dir, journal.c_str(), platform::OpenMode::read));
    if (!before->valid()) return false;
  }
  // Cut first, then written: until the flush, a crash leaves the list short, never old bytes
  // behind new ones that would read as entries nobody wrote.
  if (platform::truncate_file(file.get(), 0) != 0 || platform::set_file_position(file.get(), 0) != 0 ||
      !write_rewrite(file.get(), before->get(), plan, changes.made) || platform::sync_file(file.get()) != 0) {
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
  if (cut_short) changes.before.push_back({ListChange::finished_cut_short, 0, {}});
  return true;
}

// Makes a list that is not there yet with the additions, whole or not at all; one that a
// registration made meanwhile is rewritten instead. False with errno on failure.
bool create_list(const ListPlace& list, const Additions& additions, Changes& changes) {
  const std::string staging = list.beside(repair_staging_suffix);
  if (additions.empty()) {  // only what a repair cut short left over
    const int leftover = remove_leftover(list, staging);
    if (leftover > 0) changes.before.push_back({ListChange::removed_leftover, 0, staging});
    return leftover >= 0;
  }
  std::string content;
  for (const std::string_view addition : additions) content.append(addition).append("\r\n");
  if (!write_whole(list, staging, list.name,
                   [&](int to) { return platform::write_all(to, content.data(), content.size()); })) {
    return errno == EEXIST && rewrite_list(list, additions, changes);
  }
  for (const std::string_view addition : additions) changes.made.add({ListChange::added, 0, std::string(addition)});
  return true;
}

}  // namespace

bool mend_list_at(int dir, std::string_view name, const std::vector<std::string_view>& additions,
                  const std::function<void(const ListChange&)>& on_change) {
  const ListPlace list{dir, std::string(name)};
  const platform::FileStatus status = platform::examine_file_at(list.dir, list.name.c_str());
  Changes changes;
  const bool mended = status.error == 0 && status.kind == platform::FileKind::missing
                          ? create_list(list, additions, changes)
                          : rewrite_list(list, additions, changes);
  const int error = errno;
  for (const ListChange& change : changes.before) on_change(change);
  if (mended) return changes.made.replay(on_change);
  errno = error;
  return false;
}

bool mend_list(const std::filesystem::path& path, const std::vector<std::string_view>& additions,
               const std::function<void(const ListChange&)>& on_change) {
  return mend_list_at(platform::working_directory, platform::path_bytes(path), additions, on_change);
}

bool mend_list(const std::filesystem::path& path, const std::vector<std::string_view>& additions,
               std::vector<ListChange>& changes) {
  return mend_list(path, additions, [&](const ListChange& change) { changes.push_back(change); });
}

}  // namespace zel
