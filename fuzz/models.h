// Plain reference models of the documented rules, which the fuzz targets hold the libraries to.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/line_rule.h"

namespace zel::fuzz {

// Stops the run with a message; libFuzzer keeps the input that got here.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

inline void require(bool holds, const char* what) {
  if (!holds) fail(what);
}

inline int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One decoding pass: "%" and two hexadecimal digits give that byte, a decoded CR is dropped,
// "+" gives a space, every other byte (a lone "%" too) stays. With `amp_ends`, a raw "&" gives NUL.
inline std::string decode(std::string_view text, bool amp_ends) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%' && i + 2 < text.size() && hex_value(static_cast<unsigned char>(text[i + 1])) >= 0 &&
        hex_value(static_cast<unsigned char>(text[i + 2])) >= 0) {
      const int byte =
          hex_value(static_cast<unsigned char>(text[i + 1])) * 16 + hex_value(static_cast<unsigned char>(text[i + 2]));
      if (byte != '\r') out += static_cast<char>(byte);
      i += 2;
    } else if (c == '+') {
      out += ' ';
    } else if (c == '&' && amp_ends) {
      out += '\0';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The texts of a file's lines, by the tests' model of the line rule.
inline std::vector<std::string> lines_of(std::string_view bytes) {
  std::vector<std::string> lines;
  test::visit_lines(bytes, [&lines](const test::Line& line) {
    lines.emplace_back(line.text);
    return false;
  });
  return lines;
}

}  // namespace zel::fuzz
