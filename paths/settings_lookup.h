// Finds the values of several settings keys in one read of the settings file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "zel/lists.h"
#include "zel/paths.h"
#include "zel/store.h"

namespace zel::detail {

struct SettingLookup {
  std::string_view key;  // upper case, "=" included, e.g. "ZEL="
  std::string value;     // the default on entry; the first line's value when the key is found
  bool found = false;
};

// For each lookup, takes the first line of the settings file that begins with its key and stores
// the rest of that line as its value. Values stay as given when the file or a key is missing, or
// the file's bytes cannot be read as settings; then the fault is returned (for_each_settings_line).
std::string look_up_settings(std::span<SettingLookup> lookups);

// One key: the value of its first line, or `fallback`.
std::string look_up_setting(std::string_view key, std::string_view fallback);

}  // namespace zel::detail
