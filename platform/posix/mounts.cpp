// The file system under a path on Linux: its line of /proc/self/mountinfo.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/mountinfo.h"
#include "platform/system_calls.h"

namespace zel::platform {

int file_system_of(const char* path, MountFacts& facts) {
  struct stat status {};
  if (::stat(path, &status) != 0) return -1;
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path, nullptr), &std::free);
  if (!real) return -1;
  const std::string held = real.get();
  const std::string wanted = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  std::ifstream table("/proc/self/mountinfo");
  if (!table) return -1;
  // Of the mounts with the path's device (a bind mount repeats one), the deepest that holds it.
  bool found = false;
  std::string line;
  while (std::getline(table, line)) {
    MountFacts candidate;
    std::string device;
    if (!parse_mountinfo_line(line, candidate, device) || device != wanted) continue;
    const std::string& point = candidate.mount_point;
    const bool holds = point == "/" || held == point || held.starts_with(point + "/");
    if (holds && (!found || point.size() >= facts.mount_point.size())) {
      facts = candidate;
      found = true;
    }
  }
  if (found) return 0;
  errno = ENOENT;
  return -1;
}

}  // namespace zel::platform
