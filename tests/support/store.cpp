// The test store's layout.
#include "support/store.h"

#include "support/file_bytes.h"

namespace zel::test {

Store::Store() {
  std::filesystem::create_directory(site());
  for (const char* dir : {"Dobby", "DobbyFile", "DobbyList", "SetValueFile"}) {
    std::filesystem::create_directories(data() / dir);
  }
}

void Store::stage(std::string_view bytes) const { write_bytes(staged(), bytes); }

}  // namespace zel::test
