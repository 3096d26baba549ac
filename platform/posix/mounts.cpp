// The file system under a path on Linux: its line of /proc/self/mountinfo, and a FUSE mount's
// client arguments from /proc.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/mountinfo.h"
#include "platform/system_calls.h"

namespace zel::platform {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const noexcept { ::closedir(directory); }
};

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string link_text(const std::string& path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(path, error);
  return error ? std::string() : target.string();
}

}  // namespace

// A client started through mount(8) ends its arguments with the mount point too.
std::string client_arguments(const MountFacts& facts) {
  if (!facts.type.starts_with("fuse.")) return {};
  const std::string subtype = facts.type.substr(5);
  const std::string& mount_point = facts.mount_point;
  const std::string namespace_id = link_text("/proc/self/ns/mnt");
  const std::unique_ptr<DIR, DirectoryCloser> processes(::opendir("/proc"));
  if (!processes || namespace_id.empty()) return {};
  while (const dirent* entry = ::readdir(processes.get())) {
    const std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string base = "/proc/" + std::string(pid);
    std::string arguments = file_text(base + "/cmdline");
    if (arguments.empty()) continue;
    if (arguments.back() == '\0') arguments.pop_back();
    const std::size_t last = arguments.rfind('\0');
    const std::size_t first_end = arguments.find('\0');
    if (last == std::string::npos || arguments.substr(last + 1) != mount_point) continue;
    const std::string program = arguments.substr(0, first_end);
    if (!program.ends_with(subtype) || link_text(base + "/ns/mnt") != namespace_id) continue;
    for (char& c : arguments) {
      if (c == '\0') c = ' ';
    }
    return arguments;
  }
  return {};
}

namespace {

// file_system_of for `path`, with its status when `examined`, else the error of examining it.
int file_system_with(const char* path, bool examined, const struct stat& status, int error, MountFacts& facts) {
  facts = {};
  std::error_code absolute_error;
  const std::string held = std::filesystem::absolute(path, absolute_error).lexically_normal().string();
  const std::string wanted =
      examined ? std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev)) : "";
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return -1;
  // Of the mounts with the path's device (a bind mount repeats one), the deepest that holds it;
  // one with the device that holds it not by name when the path goes through a link.
  bool holding = false;
  bool found = false;
  std::string line;
  while (std::getline(table, line)) {
    MountFacts candidate;
    std::string device;
    if (!parse_mountinfo_line(line, candidate, device) || (examined && device != wanted)) continue;
    const std::string& point = candidate.mount_point;
    const bool holds = point == "/" || held == point || held.starts_with(point.ends_with('/') ? point : point + "/");
    if (!examined && !holds) continue;
    if (!found || (holds && (!holding || point.size() >= facts.mount_point.size()))) {
      facts = candidate;
      found = true;
      holding = holds;
    }
  }
  if (!examined) {
    errno = error;
    return -1;
  }
  if (found) return 0;
  errno = ENOENT;
  return -1;
}

}  // namespace

int file_system_of(const char* path, MountFacts& facts) {
  struct stat status {};
  const bool examined = ::stat(path, &status) == 0;
  return file_system_with(path, examined, status, errno, facts);
}

int file_system_of_open(int fd, const char* path, MountFacts& facts) {
  struct stat status {};
  const bool examined = ::fstat(fd, &status) == 0;
  return file_system_with(path, examined, status, errno, facts);
}

}  // namespace zel::platform
