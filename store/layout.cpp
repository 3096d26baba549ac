// The paths of the store's pieces.
#include "store/layout.h"

#include <initializer_list>

namespace zel::store {
namespace {

// The pieces end to end, in one allocation.
std::string joined(std::initializer_list<std::string_view> pieces) {
  std::size_t size = 0;
  for (const std::string_view piece : pieces) size += piece.size();
  std::string path;
  path.reserve(size);
  for (const std::string_view piece : pieces) path.append(piece);
  return path;
}

}  // namespace

GroupPaths group_paths(const DataDirs& dirs, std::string_view group, std::string_view file_name) {
  return {joined({dirs.dobby_dir, group_list_name}),      joined({dirs.dobby_file_dir, group}),
          joined({dirs.dobby_list_dir, group}),           joined({dirs.dobby_dir, group}),
          joined({dirs.set_value_file_dir, staged_name}), joined({dirs.dobby_dir, group, "/", file_name})};
}

std::array<const std::string*, 4> store_directories(const DataDirs& dirs) {
  return {&dirs.dobby_dir, &dirs.dobby_file_dir, &dirs.dobby_list_dir, &dirs.set_value_file_dir};
}

std::string without_final_slash(std::string_view directory) {
  if (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  return std::string(directory.empty() ? "." : directory);
}

}  // namespace zel::store
