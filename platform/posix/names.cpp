// Names on POSIX systems: paths are their bytes, and every name is a name like another.
#include "platform/system_calls.h"

namespace zel::platform {

std::string path_bytes(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path path_from_bytes(std::string_view bytes) { return std::filesystem::path(bytes); }

std::string_view reserved_name_reason(std::string_view /*name*/) noexcept { return {}; }

bool same_file_name(std::string_view a, std::string_view b) noexcept { return a == b; }

}  // namespace zel::platform
