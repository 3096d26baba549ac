// url_encode then url_decode: the encoding escapes exactly the listed bytes, and decoding it gives
// the text back, less its CRs and everything from its first NUL.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/models.h"
#include "zel/form.h"

namespace {

bool escaped(unsigned char c) {
  return c < 0x20 || c >= 0x80 || std::string_view("=&% <>+,").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string expected_encoding;
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (escaped(c)) {
      constexpr const char* digits = "0123456789abcdef";
      expected_encoding += '%';
      expected_encoding += digits[c >> 4];
      expected_encoding += digits[c & 15];
    } else {
      expected_encoding += static_cast<char>(c);
    }
  }
  const std::string encoded = zel::url_encode(text);
  zel::fuzz::require(encoded == expected_encoding, "url_encode differs from the encoding rule");

  std::string expected(text.substr(0, std::min(text.size(), text.find('\0'))));
  std::erase(expected, '\r');
  zel::fuzz::require(zel::url_decode(encoded) == expected, "decoding the encoding does not give the text back");
  return 0;
}
