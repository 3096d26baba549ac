// Table-driven percent encoding: each byte's code (1 or 3 bytes) comes from one 256-entry table.
#include <array>
#include <cstring>
#include <string_view>

#include "percent_coding.h"

namespace zel::detail {
namespace {

// A byte's code as written: the output bytes first, their count in the last byte, so the whole
// entry can be stored with one four-byte copy and the write position advanced by `size`.
struct Code {
  char bytes[3];
  unsigned char size;
};
static_assert(sizeof(Code) == 4);

constexpr char hex_digits[] = "0123456789abcdef";

constexpr bool needs_encoding(unsigned char c) noexcept {
  constexpr std::string_view listed = "=&% <>+,";
  return c < 0x20 || c >= 0x80 || listed.find(static_cast<char>(c)) != std::string_view::npos;
}

constexpr std::array<Code, 256> make_codes() noexcept {
  std::array<Code, 256> codes{};
  for (unsigned i = 0; i < 256; ++i) {
    const auto c = static_cast<unsigned char>(i);
    if (needs_encoding(c))
      codes[i] = Code{{'%', hex_digits[c >> 4], hex_digits[c & 0xF]}, 3};
    else
      codes[i] = Code{{static_cast<char>(c), 0, 0}, 1};
  }
  return codes;
}

constexpr std::array<Code, 256> codes = make_codes();

}  // namespace

std::size_t encoded_size(std::string_view text) noexcept {
  std::size_t size = 0;
  for (const char ch : text) size += codes[static_cast<unsigned char>(ch)].size;
  return size;
}

char* encode_bytes(std::string_view text, char* out) noexcept {
  // Branch-free: every byte stores four bytes and advances by its code's size; the bytes past
  // the code are overwritten by the next one or fall into the caller's slack.
  for (const char ch : text) {
    const Code& code = codes[static_cast<unsigned char>(ch)];
    std::memcpy(out, &code, sizeof code);
    out += code.size;
  }
  return out;
}

}  // namespace zel::detail
