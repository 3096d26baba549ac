// The real POSIX calls behind the platform seam, and the few helpers composed from them.
#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace zel::platform {
namespace {

int real_renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags) {
  return ::renameat2(olddirfd, oldpath, newdirfd, newpath, flags);
}

// Constant-initialised: no code runs before main.
constexpr SystemCalls real_calls{
    real_renameat2, ::link, ::unlink, ::mkdir, ::flock, ::fsync, ::write, ::ftruncate,
};
constinit SystemCalls calls = real_calls;

}  // namespace

SystemCalls& system_calls() noexcept { return calls; }
const SystemCalls& real_system_calls() noexcept { return real_calls; }

int rename_noreplace(const char* from, const char* to) noexcept {
  if (calls.renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  // Only a file system that cannot do the no-replace rename falls back; every other error stands.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return -1;
  if (calls.link(from, to) != 0) return -1;
  // The new name is made durable before the old one goes, so that no crash can lose both.
  const std::string_view target = to;
  const std::size_t slash = target.rfind('/');
  const std::string target_dir(slash == std::string_view::npos ? std::string_view(".") : target.substr(0, slash + 1));
  if (sync_directory(target_dir.c_str()) != 0 || calls.unlink(from) != 0) {
    const int error = errno;
    calls.unlink(to);  // leave the staged file where it was
    errno = error;
    return -1;
  }
  return 0;
}

int lock_exclusive(int fd) noexcept {
  int result;
  do {
    result = calls.flock(fd, LOCK_EX);
  } while (result != 0 && errno == EINTR);
  return result;
}

int sync_file(int fd) noexcept { return calls.fsync(fd); }

int sync_directory(const char* path) noexcept {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const int result = calls.fsync(fd);
  const int error = errno;
  ::close(fd);
  errno = error;
  return result;
}

int write_all(int fd, const void* data, std::size_t size) noexcept {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = calls.write(fd, next, size);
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

const char* error_text(int error) noexcept {
  return error == error_not_regular_file ? "not a regular file" : std::strerror(error);
}

int open_regular(const char* path, int flags, mode_t mode) noexcept {
  const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) {
    // A FIFO without a reader, or a socket, refuses a non-blocking open with ENXIO.
    if (errno == ENXIO) errno = error_not_regular_file;
    return -1;
  }
  struct stat status = {};
  int error = ::fstat(fd, &status) != 0 ? errno : !S_ISREG(status.st_mode) ? error_not_regular_file : 0;
  if (error == 0) {
    // Regular files ignore O_NONBLOCK; it is cleared all the same, so that nothing depends on that.
    const int status_flags = ::fcntl(fd, F_GETFL);
    if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error == 0) return fd;
  ::close(fd);
  errno = error;
  return -1;
}

int file_kind(const char* path, bool follow, FileKind& kind) noexcept {
  struct stat status = {};
  if ((follow ? ::stat(path, &status) : ::lstat(path, &status)) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    kind = FileKind::missing;
    return 0;
  }
  kind = S_ISREG(status.st_mode) ? FileKind::regular : S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::other;
  return 0;
}

int make_directory(const char* path) noexcept { return calls.mkdir(path, 0777); }

int truncate_file(int fd, off_t length) noexcept { return calls.ftruncate(fd, length); }

}  // namespace zel::platform
