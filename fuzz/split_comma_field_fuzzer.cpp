// split_comma_field on arbitrary source texts and slot contents: the field copied, the rest of
// the slot untouched, the offset of the next field, and nothing read past the source.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/models.h"
#include "zel/text_slots.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::uint8_t fill = input.ConsumeIntegral<std::uint8_t>();
  // A copy of exactly the source's size, so that the address sanitizer sees any read past it.
  const std::string source = input.ConsumeRemainingBytesAsString();
  zel::TextSlot slot;
  slot.fill(static_cast<char>(fill));
  const zel::TextSlot before = slot;

  const int next = zel::split_comma_field(source, slot);

  const auto byte = [&](std::size_t i) { return i < source.size() ? source[i] : '\0'; };
  std::size_t comma = 256;
  for (std::size_t i = 0; i < 256; ++i) {
    if (byte(i) == ',') {
      comma = i;
      break;
    }
  }
  if (comma < 256) {
    zel::fuzz::require(next == static_cast<int>(comma) + 1, "the next offset is not one past the comma");
    for (std::size_t i = 0; i < comma; ++i) zel::fuzz::require(slot[i] == byte(i), "a field byte differs");
    zel::fuzz::require(slot[comma] == '\0', "the comma is not replaced by NUL");
    for (std::size_t i = comma + 1; i < 256; ++i)
      zel::fuzz::require(slot[i] == before[i], "a byte after the field changed");
  } else {
    zel::fuzz::require(next == 257, "without a comma the result is not 257");
    for (std::size_t i = 0; i < 255; ++i) zel::fuzz::require(slot[i] == byte(i), "a copied byte differs");
    zel::fuzz::require(slot[255] == '\0', "the last byte is not NUL");
  }
  return 0;
}
