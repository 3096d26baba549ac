// parse_form_data: decode the form text in place, then read its NUL-separated segments as pairs.
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "allocation.h"
#include "percent_coding.h"
#include "zel/form.h"

namespace zel {
namespace {

enum class Stop { end, no_equals, failed };

// The first byte of [p, end) equal to `a` or to `b`, or `end`. Segments are short (tens of
// bytes), so this is inline rather than a library call per segment.
inline const char* find_either(const char* p, const char* const end, char a, char b) noexcept {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, va), _mm_cmpeq_epi8(bytes, vb))));
    if (mask != 0) return p + std::countr_zero(mask);
  }
#endif
  while (p != end && *p != a && *p != b) ++p;
  return p;
}

// Appends each pair of the decoded bytes [p, end) to `list` in order, in one pass. Segments end
// at a NUL or at `end`; an empty one ends the data. Stops early at a segment without '=' or
// when the list cannot grow, which empties it as pair_list_add does.
Stop add_pairs(const char* p, const char* const end, PairList& list) noexcept {
  constexpr auto max_pairs = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
  Stop stop = Stop::failed;
  const bool allocated = detail::try_allocating([&] {
    while (p != end && *p != '\0') {
      const char* const eq = find_either(p, end, '=', '\0');
      if (eq == end || *eq == '\0') {
        stop = Stop::no_equals;
        return;
      }
      const char* const segment_end = find_either(eq + 1, end, '\0', '\0');
      if (list.items.size() >= max_pairs) return;  // the list cannot grow
      Pair& pair = list.items.emplace_back();      // built in place: no pair is moved
      pair.name.assign(p, eq);
      pair.value.assign(eq + 1, segment_end);
      p = segment_end == end ? end : segment_end + 1;
    }
    stop = Stop::end;
  });
  if (allocated && stop != Stop::failed) return stop;
  pair_list_free(list);
  return Stop::failed;
}

}  // namespace

std::int32_t parse_form_data(std::string& text, PairList& list) noexcept {
  // Pass 1: decoding only shortens, so the text is its own output buffer.
  const std::size_t size = detail::decode_bytes(text.data(), text.size(), text.data(), detail::DecodeMode::form);
  text.resize(size);  // shrinking: no allocation

  // Pass 2: the pairs, each added as it is found; the list grows as a vector does.
  switch (add_pairs(text.data(), text.data() + size, list)) {
    case Stop::failed:
      return -1;
    case Stop::no_equals:
      return 0;
    case Stop::end:
      break;
  }
  return list.count();
}

}  // namespace zel
