// The POSIX calls the seam makes through a table that tests rewrite to make a rename, a lock, a
// write or a flush fail (platform/call.h). Every build has it; it holds the real calls.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "platform/system_calls.h"

namespace zel::platform {

// The raw calls. Each entry has the signature and the errno contract of the POSIX call it names.
struct SystemCalls {
  int (*renameat2)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags);
  int (*link)(const char* oldpath, const char* newpath);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*flock)(int fd, int operation);
  int (*fsync)(int fd);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*ftruncate)(int fd, off_t length);
};

// The table in use. Tests may overwrite entries and must restore them; nothing is guarded.
SystemCalls& system_calls() noexcept;

// The table of the real calls, for restoring.
const SystemCalls& real_system_calls() noexcept;

}  // namespace zel::platform
