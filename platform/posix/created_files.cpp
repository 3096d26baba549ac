// Files made afresh and removed on POSIX systems.
#include <fcntl.h>
#include <unistd.h>

#include "platform/call.h"
#include "platform/posix/fault_table.h"
#include "platform/system_calls.h"

namespace zel::platform {

int create_new_file_at(int dir, const char* name) noexcept {
  return ZEL_CALL(openat)(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

int create_new_file(const char* path) noexcept { return create_new_file_at(AT_FDCWD, path); }

int remove_file(const char* path) noexcept { return ZEL_CALL(unlinkat)(AT_FDCWD, path, 0); }

int remove_directory_at(int dir, const char* name) noexcept { return ZEL_CALL(unlinkat)(dir, name, AT_REMOVEDIR); }

}  // namespace zel::platform
