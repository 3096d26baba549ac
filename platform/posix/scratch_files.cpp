// Scratch files on POSIX systems: unnamed files in the temporary directory.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/system_calls.h"

namespace zel::platform {

int open_scratch_file() noexcept {
  const char* directory = std::getenv("TMPDIR");  // the system's own way of naming it
  const std::string where = directory != nullptr && *directory != '\0' ? directory : "/tmp";
  const int fd = ::open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a named one, removed at once.
  std::string name = where + "/zel-scratch-XXXXXX";
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

}  // namespace zel::platform
