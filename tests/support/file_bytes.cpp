// Byte-exact file helpers for tests.
#include "support/file_bytes.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace zel::test {

// Reads and writes files in binary mode, so that no byte is translated, and flattens a directory
// tree into a map that tests can compare.
std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::map<std::string, std::string> snapshot(const std::filesystem::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  // The error_code overloads do not throw on file system errors: a root that cannot be opened
  // yields the end iterator, and so an empty map.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const std::string name = it->path().lexically_relative(root).generic_string();
    // Links are tested first because is_directory() and is_regular_file() follow them and would
    // describe the target.
    if (it->is_symlink(error)) {
      entries[name] = "-> " + std::filesystem::read_symlink(it->path(), error).string();
    } else if (it->is_directory(error)) {
      entries[name] = "<dir>";
    } else if (!it->is_regular_file(error)) {
      entries[name] = "<other>";  // a FIFO or device is never read: it could block or never end
    } else {
      entries[name] = read_bytes(it->path());
    }
  }
  return entries;
}

}  // namespace zel::test
