// Entries of a names list that Windows takes for one name.
#include "check/case_rules.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::check {

void check_case_twins(const std::string& path, ListContent& list, const std::string* group, Findings& findings) {
  if (!platform::names_ignore_case) return;
  // In file order, so that the first spelling is the one that stands.
  std::vector<std::pair<std::uint64_t, std::string_view>> entries;
  entries.reserve(list.entries.size());
  for (const auto& [text, line] : list.entries) entries.emplace_back(line, text);
  std::ranges::sort(entries);
  std::unordered_map<std::string, std::pair<std::uint64_t, std::string_view>> first_by_key;
  std::vector<std::string_view> twins;
  for (const auto& [line, text] : entries) {
    const auto [first, inserted] = first_by_key.try_emplace(platform::name_case_key(text), line, text);
    if (inserted) continue;
    twins.push_back(text);
    const std::string name(text);
    findings.push_back({Kind::case_twin, path, line, group ? *group : name,
                        group ? std::optional<std::string>(name) : std::nullopt,
                        store::quoted(text) + " differs only in case from line " + std::to_string(first->second.first) +
                            " " + store::quoted(first->second.second) + "; Windows does not tell names apart by case"});
  }
  for (const std::string_view twin : twins) list.entries.erase(list.entries.find(twin));
}

}  // namespace zel::check
