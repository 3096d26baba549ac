// The site-wide lock on POSIX: flock on the directory itself, so that no file is made for it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/system_calls.h"

namespace zel::platform {

SiteLockHandle lock_site(const char* path, unsigned wait_ms) noexcept {
  // Every open of one directory reaches the same inode, whatever path names it, so the lock is
  // the directory's. O_CLOEXEC: a started command must not keep it after this process ends.
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      errno = ETIMEDOUT;
      break;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

void unlock_site(SiteLockHandle lock) noexcept {
  if (lock >= 0) ::close(static_cast<int>(lock));  // closing the last descriptor releases the flock
}

}  // namespace zel::platform
