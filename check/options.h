// dobby-check's command line.
#pragma once

#include <optional>
#include <string>

namespace zel::check {

struct Options {
  std::optional<std::string> store;  // --store DIR
  bool json = false;                 // --json
  bool repair = false;               // --repair
  bool quiet = false;                // --quiet
  bool file_system = false;          // --file-system
  bool help = false;                 // --help
  bool version = false;              // --version
  std::string error;                 // a usage error; empty when the line was read
};

// Reads `dobby-check [--store DIR] [--json] [--repair] [--quiet]`, `dobby-check [--store DIR]
// --file-system` or `--help` / `--version`; "--store=DIR" is read as "--store DIR". Anything else
// is a usage error.
[[nodiscard]] Options read_options(int argc, const char* const* argv);

}  // namespace zel::check
