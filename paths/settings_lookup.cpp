// One pass over the settings file for any number of keys; the first line with a key wins.
#include "paths/settings_lookup.h"

#include <algorithm>
#include <utility>

#include "paths/settings_text.h"
#include "zel/lists.h"
#include "zel/paths.h"

namespace zel::detail {

std::string look_up_settings(std::span<SettingLookup> lookups) {
  auto missing = std::ranges::count_if(lookups, [](const SettingLookup& l) { return !l.found; });
  // A line longer than the bound is no key line; no more of it than the bound is held. With every
  // key found (or none to find) the rest of the file is read only for its fault.
  return for_each_settings_line(settings_file_path, [&](const Line& line) {
    if (line.cut) return true;
    for (auto& lookup : lookups) {
      if (!lookup.found && line.text.starts_with(lookup.key)) {
        lookup.value.assign(line.text.substr(lookup.key.size()));
        lookup.found = true;
        --missing;
      }
    }
    return missing > 0;
  });
}

std::string look_up_setting(std::string_view key, std::string_view fallback) {
  SettingLookup lookup{key, std::string(fallback)};
  look_up_settings({&lookup, 1});
  return std::move(lookup.value);
}

}  // namespace zel::detail

namespace zel {

std::string settings_file_fault() {
  return detail::for_each_settings_line(settings_file_path, [](const Line&) { return false; });
}

std::optional<std::string> find_setting(std::string_view key) {
  detail::SettingLookup lookup{key, {}};
  detail::look_up_settings({&lookup, 1});
  if (!lookup.found) return std::nullopt;
  return std::move(lookup.value);
}

}  // namespace zel
