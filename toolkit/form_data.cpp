// parse_form_data: decode the form text in place, then read its NUL-separated segments as pairs.
#include <cstring>
#include <new>
#include <stdexcept>

#include "percent_coding.h"
#include "zel/toolkit.h"

namespace zel {
namespace {

enum class Stop { end, no_equals, failed };

// Hands each pair of the decoded bytes to `on_pair` in order. Segments end at a NUL or at `end`;
// an empty one ends the data. Stops early at a segment without '=' or when `on_pair` says no.
template <class OnPair>
Stop read_pairs(const char* p, const char* const end, OnPair&& on_pair) {
  while (p != end && *p != '\0') {
    const auto* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    const char* const segment_end = nul != nullptr ? nul : end;
    const auto length = static_cast<std::size_t>(segment_end - p);
    const auto* eq = static_cast<const char*>(std::memchr(p, '=', length));
    if (eq == nullptr) return Stop::no_equals;
    const auto name_length = static_cast<std::size_t>(eq - p);
    if (!on_pair(std::string_view(p, name_length), std::string_view(eq + 1, length - name_length - 1)))
      return Stop::failed;
    p = segment_end == end ? end : segment_end + 1;
  }
  return Stop::end;
}

}  // namespace

std::int32_t parse_form_data(std::string& text, PairList& list) noexcept {
  // Pass 1: decoding only shortens, so the text is its own output buffer.
  const std::size_t size = detail::decode_bytes(text.data(), text.size(), text.data(), detail::DecodeMode::form);
  text.resize(size);  // shrinking: no allocation
  const char* const begin = text.data();
  const char* const end = begin + size;

  // Pass 2: count the pairs first, so that the list grows once rather than pair by pair.
  std::size_t pairs = 0;
  read_pairs(begin, end, [&pairs](std::string_view, std::string_view) { return ++pairs, true; });
  try {
    list.items.reserve(list.items.size() + pairs);
  } catch (const std::bad_alloc&) {
    pair_list_free(list);
    return -1;
  } catch (const std::length_error&) {
    pair_list_free(list);
    return -1;
  }

  const Stop stop = read_pairs(begin, end, [&list](std::string_view name, std::string_view value) {
    pair_list_add(name, value, list);
    return !list.items.empty();  // a successful add leaves at least one pair
  });
  if (stop == Stop::failed) return -1;
  if (stop == Stop::no_equals) return 0;
  return list.count();
}

}  // namespace zel
