// A throwaway data store laid out as the site lays it out, with the command's working directory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace zel::test {

// <root>/zel is the working directory; <root>/zeldata the store, as the default settings find it
// ("../zeldata/"), with Dobby/, DobbyFile/, DobbyList/ and SetValueFile/ made beforehand.
class Store {
 public:
  Store();

  [[nodiscard]] std::filesystem::path root() const { return root_.path(); }
  [[nodiscard]] std::filesystem::path site() const { return root_.path() / "zel"; }
  [[nodiscard]] std::filesystem::path data() const { return root_.path() / "zeldata"; }
  [[nodiscard]] std::filesystem::path staged() const { return data() / "SetValueFile" / "FileData"; }

  // Puts an upload into the staging directory, as the site does before starting the command.
  void stage(std::string_view bytes) const;

 private:
  TempDir root_;
};

}  // namespace zel::test
