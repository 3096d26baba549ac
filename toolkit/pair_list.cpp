// The name/value pair list: owned pairs in order of arrival, looked up by first match.
#include <limits>

#include "allocation.h"
#include "zel/form.h"

namespace zel {

std::int32_t PairList::count() const noexcept {
  constexpr auto max = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  return static_cast<std::int32_t>(items.size() < max ? items.size() : max);
}

void pair_list_clear(PairList& list) noexcept { list.items.clear(); }

void pair_list_free(PairList& list) noexcept { std::vector<Pair>().swap(list.items); }

void pair_list_add(std::string_view name, std::string_view value, PairList& list) noexcept {
  // A list that cannot grow is emptied: that is how callers see the failure.
  if (list.items.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    pair_list_free(list);
    return;
  }
  if (!detail::try_allocating([&] { list.items.push_back(Pair{std::string(name), std::string(value)}); })) {
    pair_list_free(list);
  }
}

const std::string* pair_list_find(std::string_view name, const PairList& list) noexcept {
  for (const Pair& pair : list.items)
    if (pair.name == name) return &pair.value;
  return nullptr;
}

const std::string& pair_list_get(std::string_view name, const PairList& list) noexcept {
  static const std::string empty;
  const std::string* value = pair_list_find(name, list);
  return value != nullptr ? *value : empty;
}

void pair_list_print(const PairList& list, std::FILE* out) noexcept {
  if (out == nullptr) return;
  for (const Pair& pair : list.items) {
    std::fwrite(pair.name.data(), 1, pair.name.size(), out);
    std::fputc(':', out);
    std::fwrite(pair.value.data(), 1, pair.value.size(), out);
    std::fputc('\n', out);
  }
}

}  // namespace zel
