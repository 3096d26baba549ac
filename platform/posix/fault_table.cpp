// The POSIX seam's fault table: the real calls until a test rewrites an entry.
#include "platform/posix/fault_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>  // renameat2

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

}  // namespace zel::platform
