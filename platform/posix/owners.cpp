// Owners and permissions on POSIX systems: lstat, and the user's groups from the user database.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace zel::platform {
namespace {

// The user's entry in the user database: its name and primary group, or false.
bool user_entry(std::uint32_t user, std::string& name, gid_t& group) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(static_cast<uid_t>(user), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
    return false;
  name = entry.pw_name;
  group = entry.pw_gid;
  return true;
}

}  // namespace

FileOwner file_owner(const char* path) noexcept {
  struct stat status {};
  if (::lstat(path, &status) != 0) return {};
  return {true, static_cast<std::uint32_t>(status.st_uid), static_cast<std::uint32_t>(status.st_gid),
          static_cast<std::uint32_t>(status.st_mode & 07777)};
}

bool user_may_write(std::uint32_t user, const FileOwner& file) {
  if (!file.known || user == 0) return true;
  if (file.user == user) return (file.mode & S_IWUSR) != 0;
  std::string name;
  gid_t primary = 0;
  bool in_group = false;
  if (user_entry(user, name, primary)) {
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(name.c_str(), primary, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
      ::getgrouplist(name.c_str(), primary, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    in_group = std::find(groups.begin(), groups.end(), static_cast<gid_t>(file.group)) != groups.end();
  }
  return (file.mode & (in_group ? S_IWGRP : S_IWOTH)) != 0;
}

std::string user_name(std::uint32_t user) {
  std::string name;
  gid_t group = 0;
  return user_entry(user, name, group) ? name : std::string();
}

}  // namespace zel::platform
