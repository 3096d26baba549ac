// build_query_string: "?" and the encoded pairs, measured first and written into one allocation.
#include <limits>

#include "allocation.h"
#include "percent_coding.h"
#include "zel/form.h"

namespace zel {
namespace {

// Adds `n` to `total` unless the sum would leave no room for the encoder's slack.
bool add_size(std::size_t& total, std::size_t n) noexcept {
  constexpr std::size_t limit = std::numeric_limits<std::size_t>::max() - detail::encode_slack;
  if (n > limit - total) return false;
  total += n;
  return true;
}

}  // namespace

std::optional<std::string> build_query_string(const PairList& list) noexcept {
  if (list.items.empty()) return std::nullopt;

  std::size_t total = 0;
  for (const Pair& pair : list.items) {
    // separator, name, '=', value
    if (!add_size(total, 2) || !add_size(total, detail::encoded_size(pair.name)) ||
        !add_size(total, detail::encoded_size(pair.value)))
      return std::nullopt;
  }

  std::string out;
  if (!detail::try_allocating([&] { out.resize(total + detail::encode_slack); })) return std::nullopt;
  char* p = out.data();
  char separator = '?';
  for (const Pair& pair : list.items) {
    *p++ = separator;
    separator = '&';
    p = detail::encode_bytes(pair.name, p);
    *p++ = '=';
    p = detail::encode_bytes(pair.value, p);
  }
  out.resize(total);
  return out;
}

}  // namespace zel
