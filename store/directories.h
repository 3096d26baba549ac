// The store's directories must stand before anything is read: a missing one means the checker was
// started in the wrong place. (The registration opens them where they stand: store/opened_store.h.)
#pragma once

#include <string>
#include <string_view>

#include "zel/paths.h"

namespace zel::store {

enum class DirectoryState {
  directory,      // stands, a directory (a link to one counts: a site may lay its store's root out so)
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

}  // namespace zel::store
