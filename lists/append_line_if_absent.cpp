// Append-if-absent on a list file: the test and the append under one exclusive lock.
#include <cerrno>
#include <string>
#include <utility>

#include "lists/line_scan.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/lists.h"

namespace zel {
namespace {

// Fails with the errno of the step that failed.
bool fail(int error) {
  errno = error;
  return false;
}

// −1 with `error` in errno, for a call that gives a descriptor.
int no_descriptor(int error) {
  errno = error;
  return -1;
}

// A list as the calls name it: its directory (or the working directory) and its name there.
struct ListPlace {
  int dir;
  std::string name;
};

// Makes a list just created durable: its name stands once its directory is flushed.
int sync_list_directory(const ListPlace& list) {
  if (list.dir != platform::working_directory) return platform::sync_open_directory(list.dir);
  return platform::sync_parent_directory(list.name);
}

// What stands at the list's repair journal (see lists.h); false with errno when that cannot be told.
bool journal_kind(const ListPlace& list, platform::FileKind& kind) {
  const std::string journal = list.name + std::string(repair_journal_suffix);
  const platform::FileStatus status = platform::examine_file_at(list.dir, journal.c_str());
  kind = status.kind;
  return status.error == 0;
}

// Fails when the list is UTF-16 text, whose lines a line of ours could never match nor join; the
// scan tells it from the bytes it began with.
bool not_utf16(const detail::LineScan& scan) { return !scan.utf16 || fail(error_utf16_list); }

// Puts back the list's bytes from before a repair that was cut short, from its journal, under the
// list's lock (held through `file`, open for writing): the repair is undone as if it had never
// begun, and only then is its journal removed. A crash meanwhile leaves the journal, and the next
// caller undoes it again. Nothing that a registration wrote is lost: a repair holds the lock from
// before its journal stands until after it is gone. The journal must be a regular file (a
// journal of any other kind is left for `dobby-check --repair`, see journal_allows). The list is
// left to be read from its start.
bool undo_cut_short_repair(const ListPlace& list, int file) {
  const std::string journal_name = list.name + std::string(repair_journal_suffix);
  const platform::FileDescriptor journal(
      platform::open_unfollowed_at(list.dir, journal_name.c_str(), platform::OpenMode::read));
  if (!journal.valid()) return false;
  if (platform::truncate_file(file, 0) != 0 || platform::set_file_position(file, 0) != 0) return false;
  char buffer[64 * 1024];
  for (;;) {
    const std::ptrdiff_t got = platform::read_some(journal.get(), buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) break;
    if (platform::write_all(file, buffer, static_cast<std::size_t>(got)) != 0) return false;
  }
  return platform::sync_file(file) == 0 && platform::remove_file_at(list.dir, journal_name.c_str()) == 0 &&
         sync_list_directory(list) == 0 && platform::set_file_position(file, 0) == 0;
}

// Whether the journal, which stands, begins as UTF-16 text: the list gets its bytes back.
bool journal_is_utf16(const ListPlace& list) {
  const std::string journal_name = list.name + std::string(repair_journal_suffix);
  const platform::FileDescriptor journal(
      platform::open_unfollowed_at(list.dir, journal_name.c_str(), platform::OpenMode::read));
  char start[utf16_probe_size];
  const std::ptrdiff_t got = journal.valid() ? platform::read_at(journal.get(), start, sizeof start, 0) : -1;
  return got > 0 && begins_as_utf16({start, static_cast<std::size_t>(got)});
}

// A list we may not write may still hold the text: opened for reading, its descriptor (and its
// link count in `links`) when it does, else −1 with errno (`open_error` when the text is not there).
int open_found_read_only(const ListPlace& list, std::string_view text, int open_error, std::int64_t& links) {
  platform::FileDescriptor file(
      platform::open_unfollowed_at(list.dir, list.name.c_str(), platform::OpenMode::read, links));
  if (!file.valid()) return no_descriptor(open_error);
  platform::FileKind kind = platform::FileKind::missing;
  if (!journal_kind(list, kind)) return -1;
  if (kind != platform::FileKind::missing) return no_descriptor(error_repair_interrupted);
  const detail::LineScan scan = detail::scan_for_line(file.get(), text);
  if (!not_utf16(scan)) return -1;
  if (!scan.found) return no_descriptor(scan.error != 0 ? scan.error : open_error);
  return file.release();
}

// Such a list is flushed like one we appended to.
bool found_read_only(const ListPlace& list, std::string_view text, int open_error) {
  std::int64_t links = 0;
  const platform::FileDescriptor file(open_found_read_only(list, text, open_error, links));
  return file.valid() && (platform::sync_file(file.get()) == 0 || fail(errno));
}

// Opens the list to append, creating it when missing. Two hosts creating one list at once on a
// share can have the loser's create refused with EEXIST though no O_EXCL was asked (GlusterFS):
// the file is there by then, so the open is asked again, a bounded number of times, as the group
// directory's mkdir is. A descriptor, or −1 with errno.
int open_or_create(const ListPlace& list) {
  constexpr int attempts = 64;
  int fd = -1;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    fd = platform::open_unfollowed_at(list.dir, list.name.c_str(), platform::OpenMode::append);
    if (fd >= 0 || errno != EEXIST) break;
  }
  return fd;
}

// Makes `text` a line of the list open and locked in `file`, which `scan` read from its start
// under that lock, and closes it; `directory_flushed` tells whether the list's directory was
// flushed with it.
bool finish_append(const ListPlace& list, platform::FileDescriptor& file, std::string_view text,
                   const detail::LineScan& scan, bool& directory_flushed) {
  if (scan.error != 0) return fail(scan.error);
  // A line found may have been written by a run that did not live to flush it.
  if (scan.found) return (platform::sync_file(file.get()) == 0 && file.close() == 0) || fail(errno);

  // One write: a line end for an unended last line, the text and its own line end.
  std::string entry;
  entry.reserve(text.size() + 4);
  if (scan.ends_open) entry += "\r\n";
  entry.append(text).append("\r\n");
  // On disk before the lock is released, so that a caller's success means a durable line. A list
  // that was empty may just have been created: its name is durable only once its directory is
  // flushed too. Whatever fails, the file is cut back to what it held: false always means that
  // this call added nothing.
  const bool written = platform::write_all(file.get(), entry.data(), entry.size()) == 0 &&
                       platform::sync_file(file.get()) == 0 && (scan.size != 0 || sync_list_directory(list) == 0);
  directory_flushed = written && scan.size == 0;
  if (!written) {
    const int error = errno;
    platform::truncate_file(file.get(), scan.size);
    return fail(error);
  }
  return file.close() == 0 || fail(errno);
}

// The list locked in `file` read for `text` from its start, once the repair cut short that a
// regular journal stands for (`journal`) is undone (see undo_cut_short_repair).
bool read_locked(const ListPlace& list, int file, std::string_view text, bool journal, detail::LineScan& scan) {
  if (journal && !undo_cut_short_repair(list, file)) return false;
  scan = detail::scan_for_line(file, text);
  return not_utf16(scan);
}

// The list locked in `file`, its journal looked at now: read_locked, or error_repair_interrupted
// for a journal that is no regular file.
bool judged(const ListPlace& list, int file, std::string_view text, detail::LineScan& scan) {
  platform::FileKind kind = platform::FileKind::missing;
  if (!journal_kind(list, kind)) return false;
  if (kind != platform::FileKind::regular && kind != platform::FileKind::missing) {
    return fail(error_repair_interrupted);
  }
  return read_locked(list, file, text, kind == platform::FileKind::regular, scan);
}

bool append_to(const ListPlace& list, std::string_view text, bool& directory_flushed) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return fail(EINVAL);

  platform::FileDescriptor file(open_or_create(list));
  if (!file.valid()) {
    const int error = errno;
    if (error == error_not_regular_file || error == error_symbolic_link) return fail(error);
    return found_read_only(list, text, error);
  }
  if (platform::lock_exclusive(file.get()) != 0) return fail(errno);
  // A repair makes and removes its journal under this lock only: what is seen now stands, and a
  // journal seen now is a repair cut short, undone here so that the site goes on without a person.
  detail::LineScan scan;
  if (!judged(list, file.get(), text, scan)) return false;
  return finish_append(list, file, text, scan, directory_flushed);
}

// Whether the list's repair journal lets the append go on: none stands, or a regular one, from
// which the append undoes the repair cut short (`journal` true then; a write, so not now: the
// journal's bytes are what the list will hold, and must not be UTF-16).
bool journal_allows(const ListPlace& place, bool& journal) {
  platform::FileKind kind = platform::FileKind::missing;
  if (!journal_kind(place, kind)) return false;
  if (kind == platform::FileKind::missing) return true;
  if (kind != platform::FileKind::regular) return fail(error_repair_interrupted);
  if (journal_is_utf16(place)) return fail(error_utf16_list);
  journal = true;
  return true;
}

}  // namespace

bool append_line_if_absent(const std::filesystem::path& path, std::string_view text) {
  bool directory_flushed = false;
  return append_to({platform::working_directory, platform::path_bytes(path)}, text, directory_flushed);
}

bool append_line_if_absent_at(int dir, std::string_view name, std::string_view text) {
  bool directory_flushed = false;
  return append_to({dir, std::string(name)}, text, directory_flushed);
}

HeldList::~HeldList() {
  if (fd_ >= 0) platform::close_file(fd_);
}

bool hold_list_at(int dir, std::string_view name, std::string_view text, HeldList& list) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return fail(EINVAL);
  list.dir_ = dir;
  list.name_ = name;
  list.text_ = text;
  const ListPlace place{dir, list.name_};
  int fd = platform::open_unfollowed_at(dir, list.name_.c_str(), platform::OpenMode::append_existing, list.links_);
  const int open_error = fd < 0 ? errno : 0;
  if (open_error == error_not_regular_file || open_error == error_symbolic_link) return fail(open_error);
  if (open_error == EISDIR) return fail(error_not_regular_file);
  if (open_error == ENOENT) return journal_allows(place, list.journal_);  // the list is made by the append
  // One that may not be written must hold the text already, and is flushed all the same.
  if (open_error != 0) fd = open_found_read_only(place, text, open_error, list.links_);
  platform::FileDescriptor file(fd);
  if (!file.valid()) return false;
  if (open_error != 0) {
    list.open_error_ = open_error;
    list.found_ = true;
  } else if (platform::lock_exclusive(file.get()) != 0) {
    return fail(errno);
  } else if (!journal_allows(place, list.journal_)) {  // under the lock, what is seen stands until the append
    return false;
  } else if (!list.journal_) {
    const detail::LineScan scan = detail::scan_for_line(file.get(), text);
    if (scan.error != 0) return fail(scan.error);
    if (!not_utf16(scan)) return false;
    list.found_ = scan.found;
    list.ends_open_ = scan.ends_open;
    list.size_ = scan.size;
  }
  list.fd_ = file.release();
  return true;
}

bool append_held_list(HeldList& list) {
  const ListPlace place{list.dir_, list.name_};
  if (list.fd_ < 0) return append_to(place, list.text_, list.directory_flushed_);
  platform::FileDescriptor file(std::exchange(list.fd_, -1));
  if (list.open_error_ != 0) return platform::sync_file(file.get()) == 0 || fail(errno);
  detail::LineScan scan;
  if (list.journal_) {  // looked at under the lock held since, so it stands as it was seen
    if (!read_locked(place, file.get(), list.text_, true, scan)) return false;
  } else {
    scan.found = list.found_;
    scan.ends_open = list.ends_open_;
    scan.size = list.size_;
  }
  return finish_append(place, file, list.text_, scan, list.directory_flushed_);
}

}  // namespace zel
