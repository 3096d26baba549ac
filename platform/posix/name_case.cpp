// Names by case on POSIX systems: case is part of a name.
#include "platform/system_calls.h"

namespace zel::platform {

std::string name_case_key(std::string_view name) { return std::string(name); }

std::string long_name_of(std::string_view /*directory*/, std::string_view /*name*/) { return {}; }

}  // namespace zel::platform
