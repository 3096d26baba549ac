// Reading, writing and snapshotting files byte for byte.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zel::test {

// The file's bytes; "<missing>" when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

// Replaces the file's content with `bytes`, creating it.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// Every entry below `root`, by relative path: a file's bytes, "<dir>" for a directory,
// "-> target" for a symbolic link, "<other>" for a FIFO, socket or device. Comparing two snapshots shows exactly what
// changed.
std::map<std::string, std::string> snapshot(const std::filesystem::path& root);

}  // namespace zel::test
