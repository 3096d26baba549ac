// Locating the store and making sure its four directories stand before anything is read.
#include "check/store_location.h"

#include <array>
#include <string_view>

#include "check/finding.h"
#include "platform/system_calls.h"
#include "store/origin.h"

namespace zel::check {
namespace {

// A directory's path as shown: no final '/'.
std::string shown(std::string_view directory) {
  if (directory.size() > 1 && directory.ends_with('/')) directory.remove_suffix(1);
  return std::string(directory.empty() ? "." : directory);
}

}  // namespace

StoreLocation locate_store(const std::optional<std::string>& store) {
  if (store) {
    std::string base = *store;
    if (!base.ends_with('/')) base += '/';
    return {make_data_dirs(base), *store, "given by --store"};
  }
  build_data_dirs();
  const DataDirs& dirs = data_dirs();
  const std::string_view dobby = dirs.dobby_dir;
  return {dirs, shown(dobby.substr(0, dobby.size() - std::string_view("Dobby/").size())), store_origin()};
}

std::string store_problem(const StoreLocation& location) {
  const DataDirs& dirs = location.dirs;
  const std::array<std::string, 5> directories{location.root, shown(dirs.dobby_dir), shown(dirs.dobby_file_dir),
                                               shown(dirs.dobby_list_dir), shown(dirs.set_value_file_dir)};
  for (const std::string& directory : directories) {
    // Followed: a store may well be laid out with links to its directories.
    platform::FileKind kind = platform::FileKind::missing;
    if (platform::file_kind(directory.c_str(), true, kind) == 0 && kind == platform::FileKind::directory) continue;
    const std::string where = " (" + location.origin + ")";
    if (kind != platform::FileKind::missing) return in_quotes(directory) + " is not a directory" + where;
    return (&directory == &directories[0] ? "no store directory " : "no directory ") + in_quotes(directory) + where;
  }
  return {};
}

}  // namespace zel::check
