// The not-writable finding, from each path's owner and permission bits against the store root's owner.
#include "check/writability.h"

#include <cstdio>
#include <string>

#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::check {
namespace {

// "'www-data' (uid 33)", or "uid 33" for a user the system has no name for.
std::string who(std::uint32_t user) {
  const std::string name = platform::user_name(user);
  return name.empty() ? "uid " + std::to_string(user) : store::quoted(name) + " (uid " + std::to_string(user) + ")";
}

}  // namespace

void check_writable(const DataDirs& dirs, const std::vector<std::string>& paths, Findings& findings) {
  const std::string root = platform::parent_directory(store::without_final_slash(dirs.dobby_dir));
  const platform::FileOwner root_owner = platform::file_owner(root.c_str());
  if (!root_owner.known || root_owner.user == 0) return;
  for (const std::string& path : paths) {
    const platform::FileOwner owner = platform::file_owner(path.c_str());
    if (platform::user_may_write(root_owner.user, owner)) continue;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(owner.mode));
    findings.push_back({Kind::not_writable, path, 0, std::nullopt, std::nullopt,
                        "the store root's owner " + who(root_owner.user) +
                            ", as whom the site's pages register, cannot write it: it belongs to " + who(owner.user) +
                            ", group " + std::to_string(owner.group) + ", mode " + mode +
                            "; give it to the store root's owner (chown)"});
  }
}

}  // namespace zel::check
