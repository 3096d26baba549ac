// One pass over the settings file for any number of keys; the first line with a key wins.
#include "paths/settings_lookup.h"

#include <algorithm>
#include <utility>

#include "zel/lists.h"
#include "zel/paths.h"

namespace zel::detail {

void look_up_settings(std::span<SettingLookup> lookups) {
  auto missing = std::ranges::count_if(lookups, [](const SettingLookup& l) { return !l.found; });
  if (missing == 0) return;
  // A line longer than the bound is no key line; no more of it than the bound is held.
  for_each_line(settings_file_path,
                [&](const Line& line) {
                  if (line.cut) return true;
                  const std::string_view text = text_of(line);
                  for (auto& lookup : lookups) {
                    if (!lookup.found && text.starts_with(lookup.key)) {
                      lookup.value.assign(text.substr(lookup.key.size()));
                      lookup.found = true;
                      --missing;
                    }
                  }
                  return missing > 0;
                },
                {max_settings_line});
}

std::string look_up_setting(std::string_view key, std::string_view fallback) {
  SettingLookup lookup{key, std::string(fallback)};
  look_up_settings({&lookup, 1});
  return std::move(lookup.value);
}

}  // namespace zel::detail

namespace zel {

std::optional<std::string> find_setting(std::string_view key) {
  detail::SettingLookup lookup{key, {}};
  detail::look_up_settings({&lookup, 1});
  if (!lookup.found) return std::nullopt;
  return std::move(lookup.value);
}

}  // namespace zel
