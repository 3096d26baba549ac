// The presence test on a list file.
#include "lists/line_scan.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/lists.h"
#include "zel/store_file.h"

namespace zel {

int file_has_line(const std::filesystem::path& path, std::string_view text) {
  if (text.find('\n') != std::string_view::npos) return -1;  // no line can hold an LF
  const platform::FileDescriptor file(
      platform::open_regular(platform::path_bytes(path).c_str(), platform::OpenMode::read));
  if (!file.valid()) return -1;
  return detail::scan_for_line(file.get(), text).found ? 1 : -1;
}

int file_has_line(const StoreFile& file, std::string_view text) {
  if (!file.ok() || text.find('\n') != std::string_view::npos) return -1;
  return detail::scan_for_line(file.fd_, text).found ? 1 : -1;
}

}  // namespace zel
