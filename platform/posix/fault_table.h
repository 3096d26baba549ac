// The POSIX calls the seam makes through a table that tests rewrite to make an open, a look-up, a
// rename, a lock, a write or a flush fail (platform/call.h). Every build has it; it holds the real
// calls.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/system_calls.h"

namespace zel::platform {

// The raw calls. Each entry has the signature and the errno contract of the POSIX call it names.
struct SystemCalls {
  int (*renameat2)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags);
  int (*linkat)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags);
  int (*unlinkat)(int dirfd, const char* path, int flags);
  int (*mkdirat)(int dirfd, const char* path, mode_t mode);
  int (*flock)(int fd, int operation);
  int (*fsync)(int fd);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*ftruncate)(int fd, off_t length);
  int (*openat)(int dirfd, const char* path, int flags, mode_t mode);  // the mode always passed
  int (*fstatat)(int dirfd, const char* path, struct stat* status, int flags);
  int (*fstat)(int fd, struct stat* status);
};

// The table in use. Tests may overwrite entries and must restore them; nothing is guarded.
SystemCalls& system_calls() noexcept;

// The table of the real calls, for restoring.
const SystemCalls& real_system_calls() noexcept;

}  // namespace zel::platform
