// A file held from its check to its move on POSIX systems: the move is by name, so it is checked
// after it is made and undone when it moved another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/call.h"
#include "platform/file_descriptor.h"
#include "platform/posix/fault_table.h"
#include "platform/system_calls.h"

namespace zel::platform {

int open_held(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) errno = error_symbolic_link;
    if (errno == ENXIO) errno = error_not_regular_file;
    return -1;
  }
  struct stat status {};
  const int error = ::fstat(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? error_not_regular_file : 0;
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

int move_held(int fd, const char* from, const char* to) noexcept {
  struct stat held {};
  if (::fstat(fd, &held) != 0) return -1;
  // The target's directory, opened where it stands: the file must be found in it, by its name,
  // after the move, so that a directory swapped for a link meanwhile cannot take it elsewhere.
  const std::string_view target = to;
  const std::size_t slash = target.rfind('/');
  const std::string directory(slash == std::string_view::npos ? std::string_view(".")
                              : slash == 0                    ? std::string_view("/")
                                                              : target.substr(0, slash));
  const std::string name(slash == std::string_view::npos ? target : target.substr(slash + 1));
  // Without O_DIRECTORY, which Linux checks first: a link then fails as a link (ELOOP).
  const FileDescriptor parent(::open(directory.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!parent.valid()) {
    if (errno == ELOOP) errno = error_symbolic_link;
    return -1;
  }
  struct stat parent_status {};
  if (::fstat(parent.get(), &parent_status) != 0) return -1;
  if (!S_ISDIR(parent_status.st_mode)) {
    errno = ENOTDIR;
    return -1;
  }
  if (move_noreplace(from, to) != 0) return -1;
  // No call moves an open file on POSIX: what the name named at the move is looked at now, and a
  // file that is not the held one goes back where it stood.
  struct stat moved {};
  if (::fstatat(parent.get(), name.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(moved.st_mode) &&
      moved.st_dev == held.st_dev && moved.st_ino == held.st_ino) {
    return 0;
  }
  if (move_noreplace(to, from) != 0 && ::lstat(to, &moved) == 0 && S_ISLNK(moved.st_mode)) ZEL_CALL(unlink)(to);
  errno = error_replaced;
  return -1;
}

}  // namespace zel::platform
