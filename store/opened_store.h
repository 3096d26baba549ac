// The store's four directories opened where they stand: the registration opens, creates and moves
// everything relative to them, so that a directory swapped for a link after its check leads
// nothing out of the store.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "zel/paths.h"

namespace zel::store {

// Dobby/, DobbyFile/, DobbyList/ and SetValueFile/, each held open (store_directories' order);
// closed when it goes.
class OpenedStore {
 public:
  OpenedStore() = default;
  OpenedStore(const OpenedStore&) = delete;
  OpenedStore& operator=(const OpenedStore&) = delete;
  ~OpenedStore();

  [[nodiscard]] int dobby() const noexcept { return fds_[0]; }
  [[nodiscard]] int dobby_file() const noexcept { return fds_[1]; }
  [[nodiscard]] int dobby_list() const noexcept { return fds_[2]; }
  [[nodiscard]] int staging() const noexcept { return fds_[3]; }

 private:
  friend struct StoreOpener;
  std::array<int, 4> fds_{-1, -1, -1, -1};
};

// A store directory that could not be opened (or that no longer stands where it was opened): its
// entry in the table (ending in '/') and errno:
// ENOENT (missing), ENOTDIR (something else stands there), platform::error_symbolic_link (a link
// stands there), or why it could not be opened.
struct UnopenedDirectory {
  const std::string* path;
  int error;
};

// Opens the store's root (the directory that holds the four, which may be a link, as may the
// directories above it), then each of the four in it, none through a link: nullopt when all four
// are open in `store`, else the first that is not.
[[nodiscard]] std::optional<UnopenedDirectory> open_store(const DataDirs& dirs, OpenedStore& store);

// Whether each of the four still stands at its name as `store` holds it open (open_store opened
// them all): nullopt when all do, else the first that does not, with platform::error_replaced
// when another directory or a link stands there now, or errno when that cannot be told.
[[nodiscard]] std::optional<UnopenedDirectory> replaced_directory(const DataDirs& dirs, const OpenedStore& store);

}  // namespace zel::store
