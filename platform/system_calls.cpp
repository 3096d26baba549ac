// The real POSIX calls behind the platform seam, and the few helpers composed from them.
#include "platform/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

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
  if (calls.unlink(from) != 0) {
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

int make_directory(const char* path) noexcept { return calls.mkdir(path, 0777); }

int truncate_file(int fd, off_t length) noexcept { return calls.ftruncate(fd, length); }

namespace {

FileKind kind_of(mode_t mode) noexcept {
  if (S_ISREG(mode)) return FileKind::regular;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISLNK(mode)) return FileKind::symlink;
  if (S_ISFIFO(mode)) return FileKind::fifo;
  if (S_ISSOCK(mode)) return FileKind::socket;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::device;
  return FileKind::other;
}

FileStatus status_from(int result, const struct stat& status) noexcept {
  if (result != 0) return FileStatus{FileKind::missing, errno, 0, 0};
  return FileStatus{kind_of(status.st_mode), 0, static_cast<std::uint64_t>(status.st_size),
                    static_cast<std::int64_t>(status.st_mtim.tv_sec)};
}

FileKind kind_of_entry(unsigned char type) noexcept {
  switch (type) {
    case DT_REG:
      return FileKind::regular;
    case DT_DIR:
      return FileKind::directory;
    case DT_LNK:
      return FileKind::symlink;
    case DT_FIFO:
      return FileKind::fifo;
    case DT_SOCK:
      return FileKind::socket;
    case DT_CHR:
    case DT_BLK:
      return FileKind::device;
    default:
      return FileKind::missing;  // the listing does not say
  }
}

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

}  // namespace

FileStatus status_at(const char* path, bool follow_links) noexcept {
  struct stat status {};
  const int result = follow_links ? ::stat(path, &status) : ::lstat(path, &status);
  return status_from(result, status);
}

FileStatus status_of(int fd) noexcept {
  struct stat status {};
  const int result = ::fstat(fd, &status);
  return status_from(result, status);
}

int open_existing(const char* path, bool for_update) noexcept {
  return ::open(path, (for_update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

long read_some(int fd, void* data, std::size_t size) noexcept {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

int rewrite_content(int fd, const void* data, std::size_t size) noexcept {
  if (::lseek(fd, 0, SEEK_SET) < 0) return -1;
  if (write_all(fd, data, size) != 0) return -1;
  return truncate_file(fd, static_cast<off_t>(size));
}

int list_directory(const char* path, const std::function<void(std::string_view, FileKind)>& on_entry) {
  const std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(path));
  if (!directory) return -1;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(directory.get());
    if (entry == nullptr) return errno == 0 ? 0 : -1;
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    FileKind kind = kind_of_entry(entry->d_type);
    if (kind == FileKind::missing) {
      struct stat status {};
      const int result = ::fstatat(::dirfd(directory.get()), entry->d_name, &status, AT_SYMLINK_NOFOLLOW);
      kind = result == 0 ? kind_of(status.st_mode) : FileKind::missing;
    }
    on_entry(name, kind);
  }
}

bool is_terminal(int fd) noexcept { return ::isatty(fd) == 1; }

}  // namespace zel::platform
