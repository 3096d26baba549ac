// Sizes, counts and names in the words a weaver reads.
#include <cstdio>
#include <string>

#include "pages.h"

namespace pages {

std::string with_commas(std::uint64_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string size_words(std::uint64_t bytes) {
  if (bytes < 1024) return with_commas(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* unit = "KB";
  double amount = static_cast<double>(bytes) / 1024;
  if (amount >= 1024) {
    unit = "MB";
    amount /= 1024;
  }
  if (amount >= 1024) {
    unit = "GB";
    amount /= 1024;
  }
  char text[32];
  // One decimal below 100, none above it; a whole number without ".0".
  if (amount >= 100 || amount == static_cast<double>(static_cast<std::uint64_t>(amount))) {
    std::snprintf(text, sizeof text, "%.0f %s", amount, unit);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", amount, unit);
  }
  return text;
}

std::size_t characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string quoted(std::string_view name) { return "\u201C" + std::string(name) + "\u201D"; }

}  // namespace pages
