// Files made afresh and removed on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include "platform/call.h"
#include "platform/posix/fault_table.h"
#include "platform/system_calls.h"

namespace zel::platform {

int create_new_file(const char* path) noexcept {
  return ZEL_CALL(openat)(AT_FDCWD, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int remove_file(const char* path) noexcept { return ZEL_CALL(unlinkat)(AT_FDCWD, path, 0); }

}  // namespace zel::platform
