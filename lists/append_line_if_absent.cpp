// Append-if-absent on a list file: the test and the append under one exclusive lock.
#include <cerrno>
#include <string>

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

// Fails when the list is UTF-16 text, whose lines a line of ours could never match nor join.
bool not_utf16(int fd) {
  char start[utf16_probe_size];
  const std::ptrdiff_t got = platform::read_at(fd, start, sizeof start, 0);
  if (got < 0 || platform::set_file_position(fd, 0) != 0) return fail(errno);  // the scan reads from the start
  return !begins_as_utf16({start, static_cast<std::size_t>(got)}) || fail(error_utf16_list);
}

// Fails unless the list may be read as it stands: no repair of it was cut short, and no UTF-16.
bool list_is_whole(const ListPlace& list, int fd) {
  platform::FileKind kind = platform::FileKind::missing;
  if (!journal_kind(list, kind)) return false;
  return (kind == platform::FileKind::missing || fail(error_repair_interrupted)) && not_utf16(fd);
}

// Puts back the list's bytes from before a repair that was cut short, from its journal, under the
// list's lock (held through `file`, open for writing): the repair is undone as if it had never
// begun, and only then is its journal removed. A crash meanwhile leaves the journal, and the next
// caller undoes it again. Nothing that a registration wrote is lost: a repair holds the lock from
// before its journal stands until after it is gone. A journal that is no regular file is left for
// `dobby-check --repair`: false with error_repair_interrupted.
bool undo_cut_short_repair(const ListPlace& list, int file) {
  platform::FileKind kind = platform::FileKind::missing;
  if (!journal_kind(list, kind)) return false;
  if (kind == platform::FileKind::missing) return true;
  if (kind != platform::FileKind::regular) return fail(error_repair_interrupted);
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
         sync_list_directory(list) == 0;
}

// A list we may not write may still hold the text: then it is flushed like one we appended to.
bool found_read_only(const ListPlace& list, std::string_view text, int open_error) {
  const platform::FileDescriptor file(
      platform::open_unfollowed_at(list.dir, list.name.c_str(), platform::OpenMode::read));
  if (!file.valid()) return fail(open_error);
  if (!list_is_whole(list, file.get())) return false;
  const detail::LineScan scan = detail::scan_for_line(file.get(), text);
  if (!scan.found) return fail(scan.error != 0 ? scan.error : open_error);
  return platform::sync_file(file.get()) == 0 || fail(errno);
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

bool append_to(const ListPlace& list, std::string_view text) {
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
  if (!undo_cut_short_repair(list, file.get()) || !not_utf16(file.get())) return false;

  const detail::LineScan scan = detail::scan_for_line(file.get(), text);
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
  if (!written) {
    const int error = errno;
    platform::truncate_file(file.get(), scan.size);
    return fail(error);
  }
  return file.close() == 0 || fail(errno);
}

}  // namespace

bool append_line_if_absent(const std::filesystem::path& path, std::string_view text) {
  return append_to({platform::working_directory, platform::path_bytes(path)}, text);
}

bool append_line_if_absent_at(int dir, std::string_view name, std::string_view text) {
  return append_to({dir, std::string(name)}, text);
}

}  // namespace zel
