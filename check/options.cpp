// The options of dobby-check, read strictly.
#include "check/options.h"

#include <string_view>

#include "zel/store.h"

namespace zel::check {

Options read_options(int argc, const char* const* argv) {
  Options options;
  for (int i = 1; i < argc && options.error.empty(); ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--json") {
      options.json = true;
    } else if (argument == "--repair") {
      options.repair = true;
    } else if (argument == "--quiet") {
      options.quiet = true;
    } else if (argument == "--file-system") {
      options.file_system = true;
    } else if (argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--store" || argument.starts_with("--store=")) {
      if (options.store) {
        options.error = "--store is given twice";
      } else if (argument != "--store") {
        options.store = std::string(argument.substr(std::string_view("--store=").size()));
      } else if (i + 1 < argc) {
        options.store = argv[++i];
      } else {
        options.error = "--store needs a directory";
      }
      if (options.store && options.store->empty()) options.error = "--store needs a directory";
    } else if (argument.starts_with("-")) {
      options.error = "unknown option '" + store::printable(argument) + "'";
    } else {
      options.error = "unexpected argument '" + store::printable(argument) + "'";
    }
  }
  if (options.error.empty() && (options.help || options.version) && argc > 2) {
    options.error = std::string(options.help ? "--help" : "--version") + " takes nothing else";
  }
  if (options.error.empty() && options.file_system && (options.json || options.repair || options.quiet)) {
    options.error = "--file-system takes only --store";
  }
  return options;
}

}  // namespace zel::check
