// Text slot helpers: ordering, reversing, the safe-name check and comma-field splitting.
#include "zel/text_slots.h"

#include <array>
#include <cstring>
#include <utility>

namespace zel {
namespace {

constexpr std::array<bool, 256> make_safe_bytes() noexcept {
  std::array<bool, 256> safe{};
  for (unsigned c = '0'; c <= '9'; ++c) safe[c] = true;
  for (unsigned c = 'A'; c <= 'Z'; ++c) safe[c] = true;
  for (unsigned c = 'a'; c <= 'z'; ++c) safe[c] = true;
  for (const char c : {'(', ')', '-', '_'}) safe[static_cast<unsigned char>(c)] = true;
  return safe;
}
constexpr std::array<bool, 256> safe_bytes = make_safe_bytes();

}  // namespace

int compare_slots_ascending(const void* a, const void* b) noexcept {
  // strcmp compares as unsigned char; only its sign is kept.
  const int order = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
  return (order > 0) - (order < 0);
}

int compare_slots_descending(const void* a, const void* b) noexcept { return compare_slots_ascending(b, a); }

int reverse_slots(TextSlot* slots, std::int32_t count) noexcept {
  if (slots == nullptr || count < 2) return 0;
  for (std::int32_t i = 0; i < count / 2; ++i) std::swap(slots[i], slots[count - 1 - i]);
  return 0;
}

int is_safe_name(std::string_view name) noexcept {
  for (const char ch : name)
    if (!safe_bytes[static_cast<unsigned char>(ch)]) return 0;
  return 1;
}

int split_comma_field(std::string_view source, TextSlot& target) noexcept {
  constexpr std::size_t width = sizeof(TextSlot);
  const std::size_t available = source.size() < width ? source.size() : width;
  if (available == 0) {  // an empty view may have no data pointer at all
    target.fill('\0');
    return static_cast<int>(width) + 1;
  }
  const void* comma = std::memchr(source.data(), ',', available);
  if (comma != nullptr) {
    const auto i = static_cast<std::size_t>(static_cast<const char*>(comma) - source.data());
    std::memcpy(target.data(), source.data(), i);
    target[i] = '\0';
    return static_cast<int>(i) + 1;
  }
  // No comma: what the source lacks counts as NUL bytes, and the slot stays a valid text.
  std::memcpy(target.data(), source.data(), available);
  std::memset(target.data() + available, 0, width - available);
  target[width - 1] = '\0';
  return static_cast<int>(width) + 1;
}

}  // namespace zel
