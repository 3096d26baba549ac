// Locating the store and making sure its directories stand before anything is read.
#include "check/store_location.h"

#include <string_view>
#include <utility>

#include "platform/system_calls.h"
#include "store/directories.h"
#include "store/origin.h"
#include "zel/store.h"

namespace zel::check {

StoreLocation locate_store(const std::optional<std::string>& store) {
  if (store) {
    std::string base = *store;
    if (!base.ends_with('/')) base += '/';
    return {make_data_dirs(base), *store, "given by --store", {}};
  }
  std::string fault = build_data_dirs();
  return {data_dirs(), store::without_final_slash(store::settings_store_base()), store::store_origin(),
          std::move(fault)};
}

std::string store_problem(const StoreLocation& location) {
  if (!location.settings_fault.empty()) return store::settings_refusal(location.settings_fault);
  // The root first, so that a store that is not there at all is named as such.
  const std::string where = " (" + location.origin + ")";
  const auto problem = [&](std::string_view directory, store::DirectoryState state, bool root) {
    if (state == store::DirectoryState::not_directory) return store::quoted(directory) + " is not a directory" + where;
    return (root ? "no store directory " : "no directory ") + store::quoted(directory) + where;
  };
  if (const store::DirectoryCheck root = store::check_directory(location.root);
      root.state != store::DirectoryState::directory) {
    return problem(location.root, root.state, true);
  }
  // A store directory that is a link is the audit's finding, never followed to see what it leads to.
  for (const std::string* directory : store::store_directories(location.dirs)) {
    const std::string path = store::without_final_slash(*directory);
    if (platform::examine_file_at(platform::working_directory, path.c_str()).symbolic_link) continue;
    const store::DirectoryCheck check = store::check_directory(path);
    if (check.state != store::DirectoryState::directory) return problem(path, check.state, false);
  }
  return {};
}

}  // namespace zel::check
