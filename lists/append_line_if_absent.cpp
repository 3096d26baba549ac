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

}  // namespace

bool append_line_if_absent(const std::filesystem::path& path, std::string_view text) {
  if (text.find_first_of("\r\n") != std::string_view::npos) return fail(EINVAL);

  platform::FileDescriptor file(platform::open_file(platform::path_bytes(path).c_str(), platform::OpenMode::append));
  if (!file.valid()) {
    // A list we may not write may still hold the text.
    const int error = errno;
    return file_has_line(path, text) == 1 || fail(error);
  }
  if (platform::lock_exclusive(file.get()) != 0) return fail(errno);

  const detail::LineScan scan = detail::scan_for_line(file.get(), text);
  if (scan.error != 0) return fail(scan.error);
  if (scan.found) return true;

  // One write: a line end for an unended last line, the text and its own line end.
  std::string entry;
  entry.reserve(text.size() + 4);
  if (scan.ends_open) entry += "\r\n";
  entry.append(text).append("\r\n");
  if (platform::write_all(file.get(), entry.data(), entry.size()) != 0) {
    const int error = errno;
    platform::truncate_file(file.get(), scan.size);  // never leave half an entry behind
    return fail(error);
  }
  // On disk before the lock is released, so that a caller's success means a durable line.
  if (platform::sync_file(file.get()) != 0) return fail(errno);
  // A list that was empty may just have been created: its name is durable only once its
  // directory is flushed too.
  if (scan.size == 0) {
    const std::filesystem::path directory = path.has_parent_path() ? path.parent_path() : ".";
    if (platform::sync_directory(platform::path_bytes(directory).c_str()) != 0) return fail(errno);
  }
  if (file.close() != 0) return fail(errno);
  return true;
}

}  // namespace zel
