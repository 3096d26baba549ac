// Checking that the store's directories stand.
#include "store/directories.h"

#include <cerrno>

#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::store {

DirectoryCheck check_directory(std::string_view directory) {
  const std::string path = without_final_slash(directory);
  platform::FileKind kind = platform::FileKind::missing;
  if (platform::file_kind(path.c_str(), true, kind) != 0) return {DirectoryState::unexaminable, errno};
  switch (kind) {
    case platform::FileKind::directory:
      return {DirectoryState::directory};
    case platform::FileKind::missing:
      return {DirectoryState::missing};
    default:
      return {DirectoryState::not_directory};
  }
}

std::optional<MissingDirectory> first_missing_directory(const DataDirs& dirs) {
  for (const std::string* directory : store_directories(dirs)) {
    const DirectoryCheck check = check_directory(*directory);
    if (check.state != DirectoryState::directory) return MissingDirectory{directory, check};
  }
  return std::nullopt;
}

}  // namespace zel::store
