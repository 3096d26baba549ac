// Where the store is: named by --store, or found as dobby-register finds it, and whether it stands.
#pragma once

#include <optional>
#include <string>

#include "zel/paths.h"

namespace zel::check {

struct StoreLocation {
  DataDirs dirs;               // the store's paths, each directory ending in '/'
  std::string root;            // the store's root as shown in messages
  std::string origin;          // where the root came from, for messages: "given by --store", or store_origin()
  std::string settings_fault;  // why ./ZEL_PATH.inf cannot be read as settings (settings_file_fault()), or ""
};

// With `store`, the store rooted there (its paths begin with it exactly as given, and a '/'
// unless it ends in one); without, the store of the working directory's ./ZEL_PATH.inf, through
// build_data_dirs(), as dobby-register finds it.
[[nodiscard]] StoreLocation locate_store(const std::optional<std::string>& store);

// "" when the root and its directories Dobby/, DobbyFile/, DobbyList/ and SetValueFile/ stand,
// else a message saying which is missing and where the store came from; first of all, a settings
// file that cannot be read as settings, whose defaults would name another store.
[[nodiscard]] std::string store_problem(const StoreLocation& location);

}  // namespace zel::check
