// url_encode and url_decode: one allocation per result, sized for the worst case.
#include "allocation.h"
#include "percent_coding.h"
#include "zel/form.h"

namespace zel {

std::string url_encode(std::string_view text) noexcept {
  std::string out;
  if (text.empty()) return out;
  // Worst case three bytes per byte, plus the encoder's slack; guard the arithmetic.
  if (text.size() > (out.max_size() - detail::encode_slack) / 3) return out;
  if (!detail::try_allocating([&] { out.resize(text.size() * 3 + detail::encode_slack); })) return out;
  char* const end = detail::encode_bytes(text, out.data());
  out.resize(static_cast<std::size_t>(end - out.data()));  // shrinking: no allocation
  return out;
}

std::string url_decode(std::string_view text) noexcept {
  std::string out;
  if (text.empty()) return out;
  if (!detail::try_allocating([&] { out.resize(text.size()); })) return out;  // decoding never lengthens a text
  out.resize(detail::decode_bytes(text.data(), text.size(), out.data(), detail::DecodeMode::text));
  return out;
}

}  // namespace zel
