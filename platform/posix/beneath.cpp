// Files opened beneath a directory on POSIX systems: one component at a time with openat and
// O_NOFOLLOW, so that a link put in the way meanwhile fails the open instead of leading elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace zel::platform {
namespace {

// What a failed openat of `name` in `directory` met: a symbolic link is told apart from the rest.
int failure_of(int directory, const std::string& name, int error) noexcept {
  struct stat status {};
  if ((error == ELOOP || error == ENOTDIR || error == ENXIO) &&
      ::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(status.st_mode)) return error_symbolic_link;
    if (error == ENXIO) return error_not_regular_file;  // a FIFO without a writer, a socket
  }
  return error;
}

}  // namespace

int open_beneath(const char* root, const std::string_view* names, std::size_t count) noexcept {
  if (!plain_components(names, count)) {
    errno = EINVAL;
    return -1;
  }
  int directory = ::open(root, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return -1;
  std::string name;
  for (std::size_t i = 0; i + 1 < count; ++i) {
    name.assign(names[i]);
    const int next = ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = next < 0 ? failure_of(directory, name, errno) : 0;
    ::close(directory);
    if (next < 0) {
      errno = error;
      return -1;
    }
    directory = next;
  }
  const FileDescriptor parent(directory);
  name.assign(names[count - 1]);
  const int fd = ::openat(parent.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    errno = failure_of(parent.get(), name, errno);
    return -1;
  }
  struct stat status {};
  int error = ::fstat(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? error_not_regular_file : 0;
  if (error == 0) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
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
