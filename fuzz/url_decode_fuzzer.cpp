// url_decode on arbitrary text against the decoding rule: one pass, a NUL ends the result.
#include <algorithm>
#include <cstdint>
#include <string>

#include "fuzz/models.h"
#include "zel/form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string expected = zel::fuzz::decode(text, false);
  expected.resize(std::min(expected.size(), expected.find('\0')));
  zel::fuzz::require(zel::url_decode(text) == expected, "url_decode differs from the decoding rule");
  return 0;
}
