// Files opened beneath a directory on POSIX systems: one component at a time, relative to the one
// before and without following a link, so that a link put in the way meanwhile fails the open
// instead of leading elsewhere.
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/name_rules.h"
#include "platform/system_calls.h"

namespace zel::platform {

// Each step is the seam's own: the root opened as a path, each directory opened where it stands
// in the one before without following a link (open_directory_at), the file likewise
// (open_unfollowed_at), so that a name that fails one says so as those do.
int open_beneath(const char* root, const std::string_view* names, std::size_t count) noexcept {
  if (!plain_components(names, count)) {
    errno = EINVAL;
    return -1;
  }
  std::string name;  // plain_components: no NUL byte, so each is a C string as it is
  int directory = open_directory(root);
  for (std::size_t i = 0; directory >= 0; ++i) {
    name.assign(names[i]);
    const bool last = i + 1 == count;
    const int fd =
        last ? open_unfollowed_at(directory, name.c_str(), OpenMode::read) : open_directory_at(directory, name.c_str());
    const int error = errno;
    close_file(directory);
    errno = error;
    if (last) return fd;
    directory = fd;
  }
  return -1;
}

int identify_file(int fd, FileIdentity& identity) noexcept {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return -1;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.file = static_cast<std::uint64_t>(status.st_ino);
  identity.size = static_cast<std::uint64_t>(status.st_size);
  identity.modified_ns =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  return 0;
}

}  // namespace zel::platform
