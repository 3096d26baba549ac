// The store's four directories must stand before anything is read or written: a missing one
// means the command was started in the wrong place, and creating lists there would scatter the
// store. Both commands check it here and word the answer each for its own reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zel/paths.h"

namespace zel::store {

enum class DirectoryState {
  directory,      // stands, a directory (a link to one counts: a site may lay its store out so)
  missing,        // nothing there
  not_directory,  // something else stands there
  unexaminable,   // it could not be told; `error` says why
};

struct DirectoryCheck {
  DirectoryState state = DirectoryState::directory;
  int error = 0;  // errno, for unexaminable
};

// What stands at `directory`, a final '/' left out so that a file there is "not a directory".
[[nodiscard]] DirectoryCheck check_directory(std::string_view directory);

struct MissingDirectory {
  const std::string* path;  // the table's entry, ending in '/'
  DirectoryCheck check;
};

// The first of store_directories(dirs) that is not a directory, or nullopt when all four stand.
[[nodiscard]] std::optional<MissingDirectory> first_missing_directory(const DataDirs& dirs);

}  // namespace zel::store
