// parse_form_data: decode the form text in place, then read its NUL-separated segments as pairs.
#include <cstring>

#include "percent_coding.h"
#include "zel/toolkit.h"

namespace zel {

std::int32_t parse_form_data(std::string& text, PairList& list) noexcept {
  // Pass 1: decoding only shortens, so the text is its own output buffer.
  const std::size_t size =
      detail::decode_bytes(text.data(), text.size(), text.data(), detail::DecodeMode::form);
  text.resize(size);  // shrinking: no allocation

  // Pass 2: segments end at a NUL or at the end of the decoded bytes; an empty one ends the data.
  const char* p = text.data();
  const char* const end = p + size;
  while (p != end && *p != '\0') {
    const auto* nul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    const char* const segment_end = nul != nullptr ? nul : end;
    const std::size_t length = static_cast<std::size_t>(segment_end - p);
    const auto* eq = static_cast<const char*>(std::memchr(p, '=', length));
    if (eq == nullptr) return 0;
    const std::size_t name_length = static_cast<std::size_t>(eq - p);
    pair_list_add({p, name_length}, {eq + 1, length - name_length - 1}, list);
    if (list.items.empty()) return -1;  // a successful add leaves at least one pair
    p = segment_end == end ? end : segment_end + 1;
  }
  return list.count();
}

}  // namespace zel
