// Percent decoding in one pass: runs of plain bytes are found a word at a time and copied whole.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "percent_coding.h"

namespace zel::detail {
namespace {

// Hexadecimal digit values; 0xFF marks a byte that is not a digit.
constexpr std::array<unsigned char, 256> make_hex_values() noexcept {
  std::array<unsigned char, 256> values{};
  for (auto& v : values) v = 0xFF;
  for (unsigned i = 0; i < 10; ++i) values['0' + i] = static_cast<unsigned char>(i);
  for (unsigned i = 0; i < 6; ++i) {
    values['a' + i] = static_cast<unsigned char>(10 + i);
    values['A' + i] = static_cast<unsigned char>(10 + i);
  }
  return values;
}
constexpr std::array<unsigned char, 256> hex_values = make_hex_values();

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;

// 0x80 in each byte of `v` that is zero and nowhere else (exact: no borrow between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t v) noexcept {
  return ~(((v & low7) + low7) | v | low7);
}

// The decoder stops at '%', '+' and one more byte: NUL for texts, '&' for form data.
template <unsigned char Third>
std::size_t plain_run(const unsigned char* p, std::size_t size) noexcept {
  std::size_t i = 0;
  for (; size - i >= 8; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + i, 8);
    const std::uint64_t hits = zero_bytes(word ^ (ones * '%')) | zero_bytes(word ^ (ones * '+')) |
                               zero_bytes(word ^ (ones * Third));
    if (hits != 0) {
      if constexpr (std::endian::native == std::endian::little)
        return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
      else
        return i + static_cast<std::size_t>(std::countl_zero(hits)) / 8;
    }
  }
  for (; i < size; ++i) {
    const unsigned char c = p[i];
    if (c == '%' || c == '+' || c == Third) return i;
  }
  return size;
}

template <DecodeMode Mode>
std::size_t decode(const unsigned char* in, std::size_t size, unsigned char* out) noexcept {
  constexpr unsigned char third = Mode == DecodeMode::text ? '\0' : '&';
  std::size_t r = 0;
  std::size_t w = 0;
  while (r < size) {
    const std::size_t run = plain_run<third>(in + r, size - r);
    if (run != 0) {
      if (out + w != in + r) std::memmove(out + w, in + r, run);
      r += run;
      w += run;
      if (r == size) break;
    }
    const unsigned char c = in[r];
    if (c == '%') {
      if (size - r > 2) {
        const unsigned hi = hex_values[in[r + 1]];
        const unsigned lo = hex_values[in[r + 2]];
        if ((hi | lo) < 16) {
          const auto byte = static_cast<unsigned char>(hi << 4 | lo);
          r += 3;
          if (byte == '\r') continue;
          if (Mode == DecodeMode::text && byte == 0) return w;
          out[w++] = byte;
          continue;
        }
      }
      out[w++] = '%';  // not an encoded byte: an ordinary one, and decoding goes on after it
      ++r;
    } else if (c == '+') {
      out[w++] = ' ';
      ++r;
    } else if (Mode == DecodeMode::form) {  // '&'
      out[w++] = 0;
      ++r;
    } else {  // a raw NUL ends a text
      return w;
    }
  }
  return w;
}

}  // namespace

std::size_t decode_bytes(const char* in, std::size_t size, char* out, DecodeMode mode) noexcept {
  const auto* src = reinterpret_cast<const unsigned char*>(in);
  auto* dst = reinterpret_cast<unsigned char*>(out);
  return mode == DecodeMode::text ? decode<DecodeMode::text>(src, size, dst)
                                  : decode<DecodeMode::form>(src, size, dst);
}

}  // namespace zel::detail
