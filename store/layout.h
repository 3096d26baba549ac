// The store's layout: its root, its fixed names and limits, and the paths of a group's pieces.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "zel/paths.h"

namespace zel::store {

// Longest accepted values and composed paths, in bytes.
inline constexpr std::size_t max_file_name = 1023;
inline constexpr std::size_t max_value = 255;  // group, pattern name, comment
inline constexpr std::size_t max_path = 255;

// The store's fixed names: the group list in the pattern directory and the staged upload.
inline constexpr std::string_view group_list_name = "dobegrouplist";
inline constexpr std::string_view staged_name = "FileData";

// The paths of one registration's pieces, each the store's directory and the name, end to end.
struct GroupPaths {
  std::string group_list;   // Dobby/dobegrouplist
  std::string file_list;    // DobbyFile/GROUP
  std::string detail_list;  // DobbyList/GROUP
  std::string group_dir;    // Dobby/GROUP
  std::string staged;       // SetValueFile/FileData
  std::string target;       // Dobby/GROUP/FILE
};

// The pieces of filing `file_name` under `group` in the store of `dirs`. Names are not checked.
[[nodiscard]] GroupPaths group_paths(const DataDirs& dirs, std::string_view group, std::string_view file_name);

// The store's four directories, in the order they are checked: Dobby/, DobbyFile/, DobbyList/,
// SetValueFile/, each as the table holds it (ending in '/').
[[nodiscard]] std::array<const std::string*, 4> store_directories(const DataDirs& dirs);

// A directory's path as messages show it: without a final '/' (but "/" stays), "." for "".
[[nodiscard]] std::string without_final_slash(std::string_view directory);

}  // namespace zel::store
