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

// Drops every entry but the first of each set of equal ones, keeping the order, given each
// entry's hash in `keys` (which it overwrites). Each entry's number rides in the low bits of its hash; one pass deals
// the hashes into buckets by their top bits (a bucket a few entries on average, the counts held in the first-level
// cache), each bucket is sorted on its own, and only neighbours whose hashes agree are compared byte for byte. Memory
// is read and written in sequence; the time is linear in the entries.
void drop_repeats(std::vector<std::string_view>& names, std::vector<std::uint64_t>& keys) {
  const std::size_t count = names.size();
  if (count < 2) return;
  unsigned index_bits = 1;
  while (index_bits < 40 && (std::size_t{1} << index_bits) < count) ++index_bits;
  const std::uint64_t index_mask = (std::uint64_t{1} << index_bits) - 1;
  const unsigned bucket_bits = std::min(12u, std::max(1u, index_bits > 3 ? index_bits - 3 : 1u));
  const unsigned shift = 64 - bucket_bits;
  std::vector<std::uint32_t> starts((std::size_t{1} << bucket_bits) + 1, 0);
  for (std::size_t i = 0; i < count; ++i) {
    keys[i] = (keys[i] & ~index_mask) | i;
    ++starts[(keys[i] >> shift) + 1];
  }
  for (std::size_t bucket = 1; bucket < starts.size(); ++bucket) starts[bucket] += starts[bucket - 1];
  std::vector<std::uint64_t> dealt(count);
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const std::uint64_t key : keys) dealt[next[key >> shift]++] = key;
  }
  std::vector<bool> repeat(count, false);
  bool any = false;
  for (std::size_t bucket = 0; bucket + 1 < starts.size(); ++bucket) {
    const auto first = dealt.begin() + starts[bucket];
    const auto last = dealt.begin() + starts[bucket + 1];
    std::sort(first, last);  // by hash, then by number: the first of equal entries comes first
    for (auto later = first + 1; later < last; ++later) {
      for (auto earlier = later; earlier != first && ((*(earlier - 1) ^ *later) & ~index_mask) == 0;) {
        --earlier;
        if (!repeat[*earlier & index_mask] && names[*earlier & index_mask] == names[*later & index_mask]) {
          repeat[*later & index_mask] = true;
          any = true;
          break;
        }
      }
    }
  }
  if (!any) return;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!repeat[i]) names[kept++] = names[i];
  }
  names.resize(kept);
}

}  // namespace

const std::string& store_root() {
  static const std::string root = zel::get_relative_data_path();
  return root;
}

std::string_view patterns_directory() { return directory_name(zel::data_dirs().dobby_dir); }
std::string_view files_directory() { return directory_name(zel::data_dirs().dobby_file_dir); }
std::string_view details_directory() { return directory_name(zel::data_dirs().dobby_list_dir); }
std::string_view staging_directory() { return directory_name(zel::data_dirs().set_value_file_dir); }
std::string_view group_list_name() { return zel::store::group_list_name; }

zel::StoreFile open_in_store(std::string_view directory, std::string_view name, std::string_view file) {
  std::string why;
  const std::string stored_name = zel::store::from_utf8(name, why);
  if (!why.empty()) return {};
  if (file.empty()) return zel::open_store_file(store_root(), {directory, stored_name});
  const std::string stored_file = zel::store::from_utf8(file, why);
  if (!why.empty()) return {};
  return zel::open_store_file(store_root(), {directory, stored_name, stored_file});
}

NameList read_names(std::string_view directory, std::string_view list) {
  NameList result;
  zel::StoreFile file = open_in_store(directory, list);
  if (!file.ok()) {
    result.readable = file.outcome() == zel::LinesOutcome::missing;  // a list not made yet is empty
    return result;
  }
  // The bytes are held in one block as large as the file was when it was opened, so that the
  // names can point into it as they arrive; a list that grew meanwhile is read to that size.
  // Where the store's encoding is no UTF-8, each name is converted as it arrives: a character of a
  // code page takes at most 3 bytes of UTF-8.
  const bool convert = !zel::store::encoding_is_utf8();
  const std::size_t room = static_cast<std::size_t>(file.facts().size) * (convert ? 3 : 1);
  result.bytes_.reset(new (std::nothrow) char[room + 1]);
  if (!result.bytes_) {
    result.readable = false;
    return result;
  }
  std::size_t used = 0;
  std::vector<std::string_view>& names = result.names;
  names.reserve(room / 4 + 1);        // only what is written is ever touched, so a generous guess costs nothing
  std::vector<std::uint64_t> hashes;  // each entry's, made while its bytes are at hand
  hashes.reserve(room / 4 + 1);
  zel::LineLimits limits;
  limits.max_length = longest_entry;
  const zel::LinesRead read = zel::for_each_line(
      file,
      [&](const zel::Line& line) {
        if (line.text.empty() || line.cut) return true;
        const std::string converted = convert ? zel::store::to_utf8(line.text) : std::string();
        const std::string_view text = convert ? std::string_view(converted) : line.text;
        if (used + text.size() > room) return false;
        std::memcpy(result.bytes_.get() + used, text.data(), text.size());
        names.emplace_back(result.bytes_.get() + used, text.size());
        hashes.push_back(hash_of(text));
        used += text.size();
        return true;
      },
      limits);
  drop_repeats(names, hashes);
  result.readable = read.outcome == zel::LinesOutcome::read;
  return result;
}

bool list_holds(std::string_view directory, std::string_view list, std::string_view entry) {
  std::string why;
  const std::string stored = zel::store::from_utf8(entry, why);
  return why.empty() && zel::file_has_line(open_in_store(directory, list), stored) == 1;
}

bool group_exists(std::string_view group) {
  return name_problem(group, NameUse::group).empty() && list_holds(patterns_directory(), group_list_name(), group);
}

}  // namespace pages
