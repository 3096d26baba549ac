// The staged upload's file calls on POSIX: a new file under a name of its own, and the move over FileData.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/system_calls.h"

namespace zel::platform {

int create_new_file(const char* path) noexcept { return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

int rename_replace(const char* from, const char* to) noexcept {
  if (std::rename(from, to) != 0) return -1;
  const std::string_view target = to;
  const std::size_t slash = target.rfind('/');
  const std::string directory(slash == std::string_view::npos ? std::string_view(".") : target.substr(0, slash + 1));
  return sync_directory(directory.c_str());
}

int remove_file(const char* path) noexcept { return ::unlink(path); }

}  // namespace zel::platform
