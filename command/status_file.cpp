// Writing the one-line status file.
#include "command/status_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace zel {

bool write_status(int value) noexcept {
  char line[16];
  const int length = std::snprintf(line, sizeof line, "%d\r\n", value);
  // Written over the old line, then cut to length, rather than emptied first: a caller polling
  // the file never finds it empty, and a write that fails leaves the old line in place. The lock
  // makes the two one step for other runs sharing the working directory, so that the file always
  // holds one whole line of one of them.
  // Never through a link: a link planted there would have the result written over a file elsewhere.
  platform::FileDescriptor file(platform::open_unfollowed(status_file_path, platform::OpenMode::write));
  if (!file.valid()) return false;
  if (platform::lock_exclusive(file.get()) != 0) return false;
  if (platform::write_all(file.get(), line, static_cast<std::size_t>(length)) != 0) return false;
  if (platform::truncate_file(file.get(), length) != 0) return false;
  return file.close() == 0;
}

}  // namespace zel
