// The store as the pattern pages read it: each list in one pass, each entry once, and every list
// and pattern opened beneath the store's root with no link followed (zel::open_store_file).
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "pages.h"

#include <zel/paths.h>
#include <zel/store.h>
#include <zel/store_file.h>

namespace pages {
namespace {

// Longest line taken as an entry: longer than any name the store holds (a file name has at most
// 1023 bytes, a detail line a few more); a longer line is no entry of a page.
constexpr std::size_t longest_entry = 4096;

// The name of a store directory under the root, from the data directory table ("Dobby/" → "Dobby").
std::string_view directory_name(const std::string& directory) {
  std::string_view name = directory;
  if (name.starts_with(store_root())) name.remove_prefix(store_root().size());
  while (name.ends_with('/')) name.remove_suffix(1);
  return name;
}

}  // namespace

const std::string& store_root() {
  static const std::string root = zel::get_relative_data_path();
  return root;
}

std::string_view patterns_directory() { return directory_name(zel::data_dirs().dobby_dir); }
std::string_view files_directory() { return directory_name(zel::data_dirs().dobby_file_dir); }
std::string_view details_directory() { return directory_name(zel::data_dirs().dobby_list_dir); }
std::string_view group_list_name() { return zel::store::group_list_name; }

NameList read_names(std::string_view directory, std::string_view list) {
  NameList result;
  zel::StoreFile file = zel::open_store_file(store_root(), {directory, list});
  if (!file.ok()) {
    result.readable = file.outcome() == zel::LinesOutcome::missing;  // a list not made yet is empty
    return result;
  }
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // each line's offset and length in bytes_
  zel::LineLimits limits;
  limits.max_length = longest_entry;
  const zel::LinesRead read = zel::for_each_line(
      file,
      [&](const zel::Line& line) {
        if (!line.text.empty() && !line.cut) {
          spans.emplace_back(result.bytes_.size(), line.text.size());
          result.bytes_.insert(result.bytes_.end(), line.text.begin(), line.text.end());
        }
        return true;
      },
      limits);
  result.readable = read.outcome == zel::LinesOutcome::read;
  const std::string_view bytes(result.bytes_.data(), result.bytes_.size());
  const auto entry = [&](std::size_t i) { return bytes.substr(spans[i].first, spans[i].second); };
  // Each entry once, where it stands first: the lines ordered by text and then by place, the first
  // of each run of equal texts kept. n log n, whatever the list holds.
  std::vector<std::uint32_t> order(spans.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    const int compared = entry(a).compare(entry(b));
    return compared < 0 || (compared == 0 && a < b);
  });
  std::vector<bool> first(spans.size(), false);
  for (std::size_t k = 0; k < order.size(); ++k) {
    if (k == 0 || entry(order[k]) != entry(order[k - 1])) first[order[k]] = true;
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (first[i]) result.names.push_back(entry(i));
  }
  return result;
}

bool list_holds(std::string_view directory, std::string_view list, std::string_view entry) {
  zel::StoreFile file = zel::open_store_file(store_root(), {directory, list});
  bool found = false;
  zel::LineLimits limits;
  limits.max_length = longest_entry;
  (void)zel::for_each_line(
      file,
      [&](const zel::Line& line) {
        found = !line.cut && line.text == entry;
        return !found;
      },
      limits);
  return found;
}

bool group_exists(std::string_view group) {
  return name_problem(group, NameUse::group).empty() && list_holds(patterns_directory(), group_list_name(), group);
}

}  // namespace pages
