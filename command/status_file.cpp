// Writing the one-line status file.
#include "command/status_file.h"

#include <fcntl.h>

#include <cstdio>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

namespace zel {

bool write_status(int value) noexcept {
  char line[16];
  const int length = std::snprintf(line, sizeof line, "%d\r\n", value);
  platform::FileDescriptor file(::open(status_file_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file.valid()) return false;
  if (platform::write_all(file.get(), line, static_cast<std::size_t>(length)) != 0) return false;
  return file.close() == 0;
}

}  // namespace zel
