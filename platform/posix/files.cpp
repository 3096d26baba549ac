// Files and directories on POSIX systems: opening, reading, writing, locking, flushing, moving.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2
#include <memory>
#include <string>

#include "platform/call.h"
#include "platform/name_rules.h"
#include "platform/posix/fault_table.h"
#include "platform/system_calls.h"

namespace zel::platform {
namespace {

// The kind a listing gives, or missing when it does not say.
FileKind kind_of_entry(unsigned char type) noexcept {
  if (type == DT_UNKNOWN) return FileKind::missing;
  return type == DT_REG ? FileKind::regular : type == DT_DIR ? FileKind::directory : FileKind::other;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

// open_regular's road for `path` in the directory `dir` (AT_FDCWD: the working directory), with
// `extra` flags (O_NOFOLLOW) added to the open; the file's link count in `links` when asked for.
int open_regular_file(int dir, const char* path, OpenMode mode, int extra, std::int64_t* links = nullptr) noexcept {
  int flags = O_RDONLY;
  if (mode == OpenMode::write) flags = O_WRONLY | O_CREAT;
  if (mode == OpenMode::append) flags = O_RDWR | O_APPEND | O_CREAT;
  if (mode == OpenMode::append_existing) flags = O_RDWR | O_APPEND;
  if (mode == OpenMode::update) flags = O_RDWR;
  const int fd = ZEL_CALL(openat)(dir, path, flags | extra | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A FIFO without a reader, or a socket, refuses a non-blocking open with ENXIO.
    if (errno == ENXIO) errno = error_not_regular_file;
    return -1;
  }
  struct stat status = {};
  int error = ZEL_CALL(fstat)(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? error_not_regular_file : 0;
  if (error == 0) {
    // Regular files ignore O_NONBLOCK; it is cleared all the same, so that nothing depends on that.
    const int status_flags = ::fcntl(fd, F_GETFL);
    if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) {
    if (links != nullptr) *links = static_cast<std::int64_t>(status.st_nlink);
    return fd;
  }
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

int open_regular(const char* path, OpenMode mode) noexcept { return open_regular_file(AT_FDCWD, path, mode, 0); }

int open_unfollowed_at(int dir, const char* name, OpenMode mode, std::int64_t& links) noexcept {
  const int fd = open_regular_file(dir, name, mode, O_NOFOLLOW, &links);
  if (fd < 0 && errno == ELOOP) errno = error_symbolic_link;
  return fd;
}

int open_unfollowed_at(int dir, const char* name, OpenMode mode) noexcept {
  std::int64_t links = 0;
  return open_unfollowed_at(dir, name, mode, links);
}

int open_unfollowed(const char* path, OpenMode mode) noexcept { return open_unfollowed_at(AT_FDCWD, path, mode); }

int close_file(int fd) noexcept { return ::close(fd); }

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) noexcept {
  ssize_t got;
  do {
    got = ::read(fd, buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

std::ptrdiff_t read_at(int fd, void* buffer, std::size_t size, FileOffset offset) noexcept {
  ssize_t got;
  do {
    got = ::pread(fd, buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

int write_all(int fd, const void* data, std::size_t size) noexcept {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ZEL_CALL(write)(fd, next, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (written == 0) {  // a zero-byte write of a non-empty buffer means no room
      errno = ENOSPC;
      return -1;
    }
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

int truncate_file(int fd, FileOffset length) noexcept { return ZEL_CALL(ftruncate)(fd, static_cast<off_t>(length)); }

int sync_file(int fd) noexcept { return ZEL_CALL(fsync)(fd); }

int lock_exclusive(int fd) noexcept {
  int result;
  do {
    result = ZEL_CALL(flock)(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result;
}

int try_lock_exclusive(int fd) noexcept {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return 0;
  return errno == EWOULDBLOCK ? 1 : -1;
}

FileOffset regular_file_size(int fd) noexcept {
  struct stat status {};
  if (ZEL_CALL(fstat)(fd, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return status.st_size;
}

FileOffset file_position(int fd) noexcept { return ::lseek(fd, 0, SEEK_CUR); }

int set_file_position(int fd, FileOffset offset) noexcept {
  return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

int sync_parent_directory(std::string_view path) noexcept {
  try {
    const int fd = ZEL_CALL(openat)(AT_FDCWD, parent_directory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int result = ZEL_CALL(fsync)(fd);
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

namespace {

// The entries of an open listing, as list_directory gives them.
int list_entries(DIR* directory, const std::function<void(std::string_view, FileKind)>& on_entry) {
  if (directory == nullptr) return -1;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) return errno == 0 ? 0 : -1;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FileKind kind = kind_of_entry(entry->d_type);
    if (kind == FileKind::missing) kind = examine_file_at(::dirfd(directory), entry->d_name).kind;
    on_entry(name, kind);
  }
}

}  // namespace

int list_directory(const char* path, const std::function<void(std::string_view, FileKind)>& on_entry) {
  const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path));
  return list_entries(directory.get(), on_entry);
}

int list_directory_at(int dir, const std::function<void(std::string_view, FileKind)>& on_entry) {
  // A descriptor of its own, which the listing closes; read from the directory's start.
  const int own = ZEL_CALL(openat)(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (own < 0) return -1;
  const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(own));
  if (!directory) {
    const int error = errno;
    ::close(own);
    errno = error;
    return -1;
  }
  return list_entries(directory.get(), on_entry);
}

namespace {

// move_noreplace's road between two directories (AT_FDCWD: the working directory);
// `flush_target_directory` makes the new name durable in the link-and-unlink fallback, and after
// a rename too when `durable`.
template <typename Flush>
int move_noreplace_between(int from_dir, const char* from, int to_dir, const char* to,
                           const Flush& flush_target_directory, bool durable) noexcept {
  if (ZEL_CALL(renameat2)(from_dir, from, to_dir, to, RENAME_NOREPLACE) == 0) {
    if (!durable || flush_target_directory() == 0) return 0;
    const int error = errno;
    ZEL_CALL(renameat2)(to_dir, to, from_dir, from, RENAME_NOREPLACE);  // leave the file where it was
    errno = error;
    return -1;
  }
  // Only a file system that cannot do the no-replace rename falls back; every other error stands.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (ZEL_CALL(linkat)(from_dir, from, to_dir, to, 0) != 0) {
    const int error = errno;
    if (error != EPERM && error != EINVAL && error != ENOSYS && error != ENOTSUP) return -1;
    // Some shares give the loser of two links to one name EPERM, not EEXIST: a target standing
    // there now is another run's. Else the share refuses links too, and no move here is safe.
    struct stat status {};
    const bool taken = ZEL_CALL(fstatat)(to_dir, to, &status, AT_SYMLINK_NOFOLLOW) == 0;
    errno = taken ? EEXIST : error_no_safe_move;
    return -1;
  }
  // The new name is made durable before the old one goes, so that no crash can lose both.
  if (flush_target_directory() != 0 || ZEL_CALL(unlinkat)(from_dir, from, 0) != 0) {
    const int error = errno;
    ZEL_CALL(unlinkat)(to_dir, to, 0);  // leave the staged file where it was
    errno = error;
    return -1;
  }
  return 0;
}

}  // namespace

int move_noreplace(const char* from, const char* to) noexcept {
  return move_noreplace_between(
      AT_FDCWD, from, AT_FDCWD, to, [to] { return sync_parent_directory(to); }, false);
}

int move_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) noexcept {
  return move_noreplace_between(
      from_dir, from, to_dir, to, [to_dir] { return sync_open_directory(to_dir); }, true);
}

int remove_second_name(int dir, const char* name, int kept_dir, const char* kept) noexcept {
  struct stat name_status {};
  struct stat kept_status {};
  if (ZEL_CALL(fstatat)(dir, name, &name_status, AT_SYMLINK_NOFOLLOW) != 0 ||
      ZEL_CALL(fstatat)(kept_dir, kept, &kept_status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? 1 : -1;
  }
  const bool second = S_ISREG(name_status.st_mode) && S_ISREG(kept_status.st_mode) &&
                      name_status.st_dev == kept_status.st_dev && name_status.st_ino == kept_status.st_ino;
  if (!second) return 1;
  return ZEL_CALL(unlinkat)(dir, name, 0) == 0 ? 0 : -1;
}

int move_replace(const char* from, const char* to) noexcept {
  if (std::rename(from, to) != 0) return -1;
  return sync_parent_directory(to);
}

}  // namespace zel::platform
