// Owners and permissions on Windows: its access control lists are no owner, group and other
// bits, so nothing is known and every check of them passes.
#include <string>

#include "platform/system_calls.h"

namespace zel::platform {

FileOwner file_owner(const char* /*path*/) noexcept { return {}; }

bool user_may_write(std::uint32_t /*user*/, const FileOwner& /*file*/) { return true; }

std::string user_name(std::uint32_t /*user*/) { return {}; }

}  // namespace zel::platform
