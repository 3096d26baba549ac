// Names on POSIX systems: paths are their bytes, and every name is a name like another.
#include "platform/system_calls.h"

namespace zel::platform {

std::string path_bytes(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_bytes(std::string_view bytes) { return std::filesystem::path(bytes); }

std::string reserved_name_reason(std::string_view /*name*/) { return {}; }

bool name_holds_any(std::string_view name, std::string_view set) {
  return name.find_first_of(set) != std::string_view::npos;
}

bool same_file_name(std::string_view a, std::string_view b) noexcept { return a == b; }

}  // namespace zel::platform
