// Percent decoding in one pass: plain bytes go a block at a time, each "%" on its own.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes the decoder acts on: '%', '+' and one that ends something (NUL ends a text, '&' a
// form segment). Every other byte is plain and copied as it is.
template <DecodeMode Mode>
constexpr std::array<bool, 256> make_acted_on() noexcept {
  std::array<bool, 256> acted_on{};
  acted_on['%'] = true;
  acted_on['+'] = true;
  acted_on[Mode == DecodeMode::text ? '\0' : '&'] = true;
  return acted_on;
}
template <DecodeMode Mode>
constexpr std::array<bool, 256> acted_on = make_acted_on<Mode>();

constexpr std::uint64_t ones = 0x0101010101010101u;
constexpr std::uint64_t highs = 0x8080808080808080u;
constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Fu;

// Flags (0x80) the bytes of the word that are acted on, all below 0x80. Such a byte becomes zero in the xor and
// borrows in the subtraction; the borrow can also flag the byte after a hit, never one before it, so the first flag
// in memory order is exact on little-endian machines. Elsewhere a slower form that flags hits only is used.
template <DecodeMode Mode>
constexpr std::uint64_t special_bytes(std::uint64_t word) noexcept {
  constexpr std::uint64_t last_byte = Mode == DecodeMode::text ? 0 : ones * '&';
  const std::uint64_t a = word ^ (ones * '%');
  const std::uint64_t b = word ^ (ones * '+');
  const std::uint64_t c = word ^ last_byte;
  if constexpr (std::endian::native == std::endian::little) {
    return ((a - ones) | (b - ones) | (c - ones)) & ~word & highs;
  } else {
    const auto exact = [](std::uint64_t v) { return ~(((v & low7) + low7) | v | low7); };
    return exact(a) | exact(b) | exact(c);
  }
}

// Index of the first flagged byte of a non-zero special_bytes() result, in memory order.
constexpr std::size_t first_flagged(std::uint64_t hits) noexcept {
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(hits)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(hits)) / 8;
}

#if defined(__SSE2__)
constexpr std::size_t block = 16;

// Copies 16-byte blocks from in + r to out + w until one holds a "%" (or, in a text, a NUL) and
// leaves r and w on that byte (and returns true), or until fewer than 16 bytes are left. "+" and
// "&" need no stop: they are rewritten inside the block (to a space and a NUL), since each gives
// one byte.
// A whole block is stored only where its bytes cannot land on unread input: into a separate
// output, when the block holds no stop (all of it is read), or when the output trails by a whole
// block; otherwise the bytes before the stop go one by one.
template <DecodeMode Mode>
bool copy_plain_blocks(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t& r,
                       std::size_t& w) noexcept {
  const __m128i percent = _mm_set1_epi8('%');
  const __m128i plus = _mm_set1_epi8('+');
  const __m128i plus_to_space = _mm_set1_epi8('+' ^ ' ');
  const __m128i amp = _mm_set1_epi8('&');
  const __m128i zero = _mm_setzero_si128();
  while (size - r >= block) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r));
    __m128i stops = _mm_cmpeq_epi8(bytes, percent);
    if constexpr (Mode == DecodeMode::text) stops = _mm_or_si128(stops, _mm_cmpeq_epi8(bytes, zero));
    bytes = _mm_xor_si128(bytes, _mm_and_si128(_mm_cmpeq_epi8(bytes, plus), plus_to_space));
    if constexpr (Mode == DecodeMode::form) bytes = _mm_andnot_si128(_mm_cmpeq_epi8(bytes, amp), bytes);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), bytes);
      r += block;
      w += block;
      continue;
    }
    const auto k = static_cast<std::size_t>(std::countr_zero(mask));
    if (out != in || r - w >= block) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + w), bytes);
    } else {
      alignas(16) unsigned char decoded[block];
      _mm_store_si128(reinterpret_cast<__m128i*>(decoded), bytes);
      for (std::size_t i = 0; i < k; ++i) out[w + i] = decoded[i];
    }
    r += k;
    w += k;
    return true;
  }
  return false;
}
#endif

// Copies plain 8-byte words from in + r to out + w and leaves r and w on the first byte to act on,
// or where fewer than 8 bytes are left. A whole plain word is always safe to store: w <= r and its
// input has been read. A word ending in something to decode is stored whole too when the extra
// bytes cannot land on unread input: in a separate output, when nothing has been dropped yet (the
// bytes land on themselves), or when the output trails by a word or more.
template <DecodeMode Mode>
void copy_plain_words(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t& r,
                      std::size_t& w) noexcept {
  while (size - r >= 8) {
    std::uint64_t word;
    std::memcpy(&word, in + r, 8);
    const std::uint64_t hits = special_bytes<Mode>(word);
    if (hits == 0) {
      std::memcpy(out + w, &word, 8);
      r += 8;
      w += 8;
      continue;
    }
    const std::size_t k = first_flagged(hits);
    const std::size_t lag = r - w;
    if (out != in || lag == 0 || lag >= 8)
      std::memcpy(out + w, &word, 8);
    else
      for (std::size_t i = 0; i < k; ++i) out[w + i] = in[r + i];
    r += k;
    w += k;
    return;
  }
}

// Acts on the bytes at in + r for as long as they follow one another: "%" with two hexadecimal
// digits, "+", and the byte that ends something. False when a NUL ended a text.
template <DecodeMode Mode>
bool decode_special_run(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t& r,
                        std::size_t& w) noexcept {
  do {
    const unsigned char c = in[r];
    if (c == '%') {
      if (size - r > 2) {
        const unsigned hi = hex_values[in[r + 1]];
        const unsigned lo = hex_values[in[r + 2]];
        if ((hi | lo) < 16) {
          const auto byte = static_cast<unsigned char>(hi << 4 | lo);
          r += 3;
          if (Mode == DecodeMode::text && byte == 0) return false;
          out[w] = byte;
          w += byte != '\r';  // a decoded CR is dropped
          continue;
        }
      }
      out[w++] = '%';  // not an encoded byte: an ordinary one, and decoding goes on after it
    } else if (c == '+') {
      out[w++] = ' ';
    } else {
      if (Mode == DecodeMode::text) return false;  // a NUL ends a text
      out[w++] = '\0';                             // '&' ends a segment
    }
    ++r;
  } while (r < size && acted_on<Mode>[in[r]]);
  return true;
}

// Copies plain bytes as wide as they go (16-byte blocks where there is SSE2, then 8-byte words,
// then one by one) and leaves r and w on the next byte to act on, or at the end.
template <DecodeMode Mode>
void copy_plain(const unsigned char* in, std::size_t size, unsigned char* out, std::size_t& r,
                std::size_t& w) noexcept {
#if defined(__SSE2__)
  if (copy_plain_blocks<Mode>(in, size, out, r, w)) return;
#endif
  copy_plain_words<Mode>(in, size, out, r, w);
  while (r < size && !acted_on<Mode>[in[r]]) out[w++] = in[r++];
}

// Plain bytes, then the run of bytes to act on, again until the input or a text ends.
template <DecodeMode Mode>
std::size_t decode(const unsigned char* in, std::size_t size, unsigned char* out) noexcept {
  std::size_t r = 0;
  std::size_t w = 0;
  for (;;) {
    copy_plain<Mode>(in, size, out, r, w);
    if (r == size || !decode_special_run<Mode>(in, size, out, r, w)) return w;
  }
}

}  // namespace

std::size_t decode_bytes(const char* in, std::size_t size, char* out, DecodeMode mode) noexcept {
  const auto* src = reinterpret_cast<const unsigned char*>(in);
  auto* dst = reinterpret_cast<unsigned char*>(out);
  return mode == DecodeMode::text ? decode<DecodeMode::text>(src, size, dst) : decode<DecodeMode::form>(src, size, dst);
}

}  // namespace zel::detail
