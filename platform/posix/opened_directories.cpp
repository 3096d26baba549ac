// Directories opened where they stand on POSIX systems: every later open, create and look-up in
// one is made relative to its descriptor, so that a directory swapped for a link meanwhile leads
// nothing elsewhere.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/call.h"
#include "platform/posix/fault_table.h"
#include "platform/system_calls.h"

namespace zel::platform {

static_assert(working_directory == AT_FDCWD);

int open_directory_at(int dir, const char* name) noexcept {
  // Linux refuses O_DIRECTORY before it looks at O_NOFOLLOW: a link fails as anything else that is
  // no directory (ENOTDIR), and only then is its status asked for, so that the open alone is all
  // that a directory costs (on a share, one request fewer).
  const int fd = ZEL_CALL(openat)(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd >= 0) return fd;
  if (errno == ELOOP) errno = error_symbolic_link;
  if (errno != ENOTDIR) return -1;
  struct stat status {};
  if (ZEL_CALL(fstatat)(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
    errno = error_symbolic_link;
  } else {
    errno = ENOTDIR;
  }
  return -1;
}

int open_directory(const char* path) noexcept {
  const int fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENXIO) errno = ENOTDIR;
  return fd;
}

int make_directory_at(int dir, const char* name) noexcept { return ZEL_CALL(mkdirat)(dir, name, 0777); }

FileStatus examine_file_at(int dir, const char* name, bool follow) noexcept {
  struct stat facts {};
  if (ZEL_CALL(fstatat)(dir, name, &facts, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
    return {.error = errno == ENOENT || errno == ENOTDIR ? 0 : errno};
  }
  const mode_t mode = facts.st_mode;
  return {S_ISREG(mode)   ? FileKind::regular
          : S_ISDIR(mode) ? FileKind::directory
                          : FileKind::other,
          S_ISLNK(mode), static_cast<std::uint64_t>(facts.st_size), static_cast<std::int64_t>(facts.st_mtim.tv_sec)};
}

std::int64_t link_count_at(int dir, const char* name) noexcept {
  struct stat status {};
  if (ZEL_CALL(fstatat)(dir, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  return static_cast<std::int64_t>(status.st_nlink);
}

int remove_file_at(int dir, const char* name) noexcept { return ZEL_CALL(unlinkat)(dir, name, 0); }

int sync_open_directory(int dir) noexcept { return ZEL_CALL(fsync)(dir); }

namespace {

std::string identity_text(const struct stat& status) {
  return std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

}  // namespace

std::string file_identity(int fd) {
  struct stat status {};
  if (ZEL_CALL(fstat)(fd, &status) != 0) return {};
  return identity_text(status);
}

int remove_identified(int dir, const char* name, std::string_view identity) noexcept {
  struct stat named {};
  if (ZEL_CALL(fstatat)(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  try {
    if (!S_ISREG(named.st_mode) || identity_text(named) != identity) return 1;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
  // By name, as POSIX removes: the window between the look above and this is the one left.
  return ZEL_CALL(unlinkat)(dir, name, 0);
}

int names_open_file(int dir, const char* name, int fd) noexcept {
  struct stat open_status {};
  struct stat named {};
  if (ZEL_CALL(fstat)(fd, &open_status) != 0) return -1;
  if (ZEL_CALL(fstatat)(dir, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
  return named.st_dev == open_status.st_dev && named.st_ino == open_status.st_ino ? 1 : 0;
}

}  // namespace zel::platform
