// Prints zel::url_encode of a text given in hexadecimal, so that a test can make links of any bytes.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include <zel/toolkit.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: url_encode_tool HEX-BYTES\n", stderr);
    return 2;
  }
  const std::string_view hex = argv[1];
  std::string text;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    unsigned byte = 0;
    const char* const end = hex.data() + i + 2;
    if (hex.size() % 2 != 0 || std::from_chars(hex.data() + i, end, byte, 16).ptr != end) {
      std::fputs("url_encode_tool: not hexadecimal bytes\n", stderr);
      return 2;
    }
    text += static_cast<char>(byte);
  }
  const std::string encoded = zel::url_encode(text);
  std::fwrite(encoded.data(), 1, encoded.size(), stdout);
  return 0;
}
