// Checking that the store's directories stand.
#include "store/directories.h"

#include <cerrno>

#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::store {

DirectoryCheck check_directory(std::string_view directory) {
  const std::string path = without_final_slash(directory);
  const platform::FileStatus status = platform::examine_file_at(platform::working_directory, path.c_str(), true);
  if (status.error != 0) return {DirectoryState::unexaminable, status.error};
  switch (status.kind) {
    case platform::FileKind::directory:
      return {DirectoryState::directory};
    case platform::FileKind::missing:
      return {DirectoryState::missing};
    default:
      return {DirectoryState::not_directory};
  }
}

}  // namespace zel::store
