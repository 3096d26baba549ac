// Opening the store's directories where they stand.
#include "store/opened_store.h"

#include <cerrno>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::store {

OpenedStore::~OpenedStore() {
  for (const int fd : fds_) {
    if (fd >= 0) platform::close_file(fd);
  }
}

struct StoreOpener {
  // Calls `step` with each of the four's index, its root (opened as the site names it: a link there
  // is the site's own layout) and its name there; the first step that fails ends the walk, with
  // errno for the directory it names.
  template <typename Step>
  static std::optional<UnopenedDirectory> each_in_root(const DataDirs& dirs, const Step& step) {
    // The four stand in one root as the table lays them out; a table laid out otherwise has each
    // directory's own parent opened for it.
    std::string root_path;
    std::optional<platform::FileDescriptor> root;
    const auto directories = store_directories(dirs);
    for (std::size_t k = 0; k < directories.size(); ++k) {
      const std::string path = without_final_slash(*directories[k]);
      const std::string parent = platform::parent_directory(path);
      const std::string name = path.substr(path.find_last_of(platform::path_separators) + 1);  // npos + 1 is 0
      if (!root || parent != root_path) {
        root.emplace(platform::open_directory(parent.c_str()));
        root_path = parent;
        if (!root->valid()) return UnopenedDirectory{directories[k], errno};
      }
      if (!step(k, root->get(), name)) return UnopenedDirectory{directories[k], errno};
    }
    return std::nullopt;
  }

  static std::optional<UnopenedDirectory> open(const DataDirs& dirs, OpenedStore& store) {
    return each_in_root(dirs, [&](std::size_t k, int root, const std::string& name) {
      store.fds_[k] = platform::open_directory_at(root, name.c_str());
      return store.fds_[k] >= 0;
    });
  }

  static std::optional<UnopenedDirectory> replaced(const DataDirs& dirs, const OpenedStore& store) {
    return each_in_root(dirs, [&](std::size_t k, int root, const std::string& name) {
      const int named = platform::names_open_file(root, name.c_str(), store.fds_[k]);
      if (named == 0) errno = platform::error_replaced;
      return named == 1;
    });
  }
};

std::optional<UnopenedDirectory> open_store(const DataDirs& dirs, OpenedStore& store) {
  return StoreOpener::open(dirs, store);
}

std::optional<UnopenedDirectory> replaced_directory(const DataDirs& dirs, const OpenedStore& store) {
  return StoreOpener::replaced(dirs, store);
}

}  // namespace zel::store
