// The paths of the store's pieces.
#include <utility>

#include "zel/store.h"

namespace zel::store {

GroupPaths group_paths(const DataDirs& dirs, std::string_view group, std::string_view file_name) {
  const auto in = [](const std::string& directory, std::string_view name) { return directory + std::string(name); };
  std::string group_dir = in(dirs.dobby_dir, group);
  std::string target = group_dir + '/' + std::string(file_name);
  return {in(dirs.dobby_dir, group_list_name),      in(dirs.dobby_file_dir, group),
          in(dirs.dobby_list_dir, group),           std::move(group_dir),
          in(dirs.set_value_file_dir, staged_name), std::move(target)};
}

std::array<const std::string*, 4> store_directories(const DataDirs& dirs) {
  return {&dirs.dobby_dir, &dirs.dobby_file_dir, &dirs.dobby_list_dir, &dirs.set_value_file_dir};
}

std::string without_final_slash(std::string_view directory) {
  if (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  return std::string(directory.empty() ? "." : directory);
}

}  // namespace zel::store
