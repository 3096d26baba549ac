// The store as the pattern pages read it: each list in one pass, each entry once, and every list
// and pattern opened beneath the store's root with no link followed (zel::open_store_file).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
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

// A hash of the bytes, 8 at a time, each word multiplied in and the whole finished by a 64-bit
// mixer that spreads every bit to the low ones the table's slot is taken from.
std::uint64_t hash_of(std::string_view text) {
  constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15u;
  std::uint64_t hash = text.size() * multiplier;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    hash = (hash ^ word) * multiplier;
    hash ^= hash >> 32;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, text.data() + at, text.size() - at);
  hash = (hash ^ tail) * multiplier;
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdu;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53u;
  return hash ^ (hash >> 33);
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
  // The bytes are held in one block as large as the file was when it was opened, so that the
  // names can point into it as they arrive; a list that grew meanwhile is read to that size.
  const std::size_t room = static_cast<std::size_t>(file.facts().size);
  result.bytes_.reset(new (std::nothrow) char[room + 1]);
  if (!result.bytes_) {
    result.readable = false;
    return result;
  }
  std::size_t used = 0;
  // Each entry once, where it stands first: an open-addressing table, doubled when half full, of
  // slots holding an entry's number and the high half of its hash, so that a probe rarely needs
  // to look at the entry itself; the pass stays linear whatever the list holds.
  constexpr std::uint64_t empty = UINT64_MAX;
  // Sized at once for lines of 8 bytes or more (grown if they are shorter), to spare the rehashes.
  std::size_t capacity = 1024;
  while (capacity < room / 4) capacity *= 2;
  std::vector<std::uint64_t> table(capacity, empty);
  std::vector<std::string_view>& names = result.names;
  names.reserve(capacity / 2);  // only what is written is ever touched, so a generous guess costs nothing
  const auto slot_of = [&](std::uint64_t hash) { return static_cast<std::size_t>(hash) & (table.size() - 1); };
  const auto place = [&](std::uint32_t index) {  // an entry known to be new, into the table
    const std::uint64_t hash = hash_of(names[index]);
    std::size_t slot = slot_of(hash);
    while (table[slot] != empty) slot = (slot + 1) & (table.size() - 1);
    table[slot] = (hash & 0xFFFFFFFF00000000u) | index;
  };
  zel::LineLimits limits;
  limits.max_length = longest_entry;
  const zel::LinesRead read = zel::for_each_line(
      file,
      [&](const zel::Line& line) {
        if (line.text.empty() || line.cut) return true;
        if (used + line.text.size() > room) return false;
        const std::uint64_t hash = hash_of(line.text);
        const std::uint64_t tag = hash & 0xFFFFFFFF00000000u;
        std::size_t slot = slot_of(hash);
        for (; table[slot] != empty; slot = (slot + 1) & (table.size() - 1)) {
          if ((table[slot] & 0xFFFFFFFF00000000u) == tag && names[static_cast<std::uint32_t>(table[slot])] == line.text)
            return true;  // a repeat
        }
        std::memcpy(result.bytes_.get() + used, line.text.data(), line.text.size());
        names.emplace_back(result.bytes_.get() + used, line.text.size());
        used += line.text.size();
        table[slot] = tag | (names.size() - 1);
        if (2 * names.size() > table.size()) {
          table.assign(2 * table.size(), empty);
          for (std::uint32_t i = 0; i < names.size(); ++i) place(i);
        }
        return true;
      },
      limits);
  result.readable = read.outcome == zel::LinesOutcome::read;
  return result;
}

bool list_holds(std::string_view directory, std::string_view list, std::string_view entry) {
  return zel::file_has_line(zel::open_store_file(store_root(), {directory, list}), entry) == 1;
}

bool group_exists(std::string_view group) {
  return name_problem(group, NameUse::group).empty() && list_holds(patterns_directory(), group_list_name(), group);
}

}  // namespace pages
