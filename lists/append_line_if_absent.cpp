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

std::filesystem::path parent_directory(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : ".";
}

// Whether the list's repair journal stands (see lists.h); −1 with errno when that cannot be told.
int repair_was_cut_short(const std::filesystem::path& path) {
  const std::string journal = platform::path_bytes(path) + std::string(repair_journal_suffix);
  platform::FileKind kind = platform::FileKind::missing;
  if (platform::file_kind(journal.c_str(), false, kind) != 0) return -1;
  return kind == platform::FileKind::missing ? 0 : 1;
}

// Fails unless the list may be read as it stands: no repair of it was cut short, and it is no
// UTF-16 text, whose lines a line of ours could never match nor join.
bool list_is_whole(const std::filesystem::path& path, int fd) {
  const int cut_short = repair_was_cut_short(path);
  if (cut_short < 0) return false;
  if (cut_short != 0) return fail(error_repair_interrupted);
  char start[utf16_probe_size];
  const std::ptrdiff_t got = platform::read_at(fd, start, sizeof start, 0);
  if (got < 0 || platform::set_file_position(fd, 0) != 0) return fail(errno);  // the scan reads from the start
  return !begins_as_utf16({start, static_cast<std::size_t>(got)}) || fail(error_utf16_list);
}

// A list we may not write may still hold the text: then it is flushed like one we appended to.
bool found_read_only(const std::filesystem::path& path, std::string_view text, int open_error) {
  const platform::FileDescriptor file(
      platform::open_unfollowed(platform::path_bytes(path).c_str(), platform::OpenMode::read));
  if (!file.valid()) return fail(open_error);
  if (!list_is_whole(path, file.get())) return false;
  const detail::LineScan scan = detail::scan_for_line(file.get(), text);
  if (!scan.found) return fail(scan.error != 0 ? scan.error : open_error);
  return platform::sync_file(file.get()) == 0 || fail(errno);
}

}  // namespace

bool append_line_if_absent(const std::filesystem::path& path, std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return fail(EINVAL);

  platform::FileDescriptor file(
      platform::open_unfollowed(platform::path_bytes(path).c_str(), platform::OpenMode::append));
  if (!file.valid()) {
    const int error = errno;
    if (error == error_not_regular_file || error == error_symbolic_link) return fail(error);
    return found_read_only(path, text, error);
  }
  if (platform::lock_exclusive(file.get()) != 0) return fail(errno);
  // A repair makes and removes its journal under this lock only: what is seen now stands.
  if (!list_is_whole(path, file.get())) return false;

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
  const bool written =
      platform::write_all(file.get(), entry.data(), entry.size()) == 0 && platform::sync_file(file.get()) == 0 &&
      (scan.size != 0 || platform::sync_directory(platform::path_bytes(parent_directory(path)).c_str()) == 0);
  if (!written) {
    const int error = errno;
    platform::truncate_file(file.get(), scan.size);
    return fail(error);
  }
  return file.close() == 0 || fail(errno);
}

}  // namespace zel
