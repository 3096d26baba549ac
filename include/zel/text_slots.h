// Text slots: fixed 256-byte texts, their sorting and reversing, safe names and comma fields.
//
// Nothing here throws or allocates. All byte handling is locale-free and works on unsigned bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zel {

// A fixed text: 256 bytes holding a NUL-terminated text of at most 255 characters. Arrays of
// slots are contiguous, slot i starting 256 * i bytes from the first.
using TextSlot = std::array<char, 256>;

// std::qsort comparisons: -1, 0 or 1 as the text at `a` sorts before, equal to or after the
// text at `b`, comparing unsigned bytes up to the first NUL ("b" < "ba" < "\xE3"). Each argument
// is the address of a NUL-terminated text; the slot size plays no part. Descending exchanges
// the operands.
//   std::qsort(slots, n, sizeof(TextSlot), compare_slots_ascending);
[[nodiscard]] int compare_slots_ascending(const void* a, const void* b) noexcept;
[[nodiscard]] int compare_slots_descending(const void* a, const void* b) noexcept;

// Reverses the order of the first `count` slots in place, whole slots at a time. A count of 0,
// 1 or less changes nothing. Returns 0.
int reverse_slots(TextSlot* slots, std::int32_t count) noexcept;

// 1 when every byte of `name` is an ASCII letter, an ASCII digit, "(", ")", "-" or "_", else 0.
// The empty name is safe; a NUL byte, like any byte from 0x80, is not.
[[nodiscard]] int is_safe_name(std::string_view name) noexcept;

// Copies one comma-ended field of `source` into `target` and returns the offset of the next
// field. Looks at the first 256 bytes only, bytes beyond the end of `source` counting as NUL;
// a NUL does not stop the copy. When byte i is the first ",", target[i] becomes NUL, bytes
// after i are left as they were, and the result is i + 1. When no "," is among the 256 bytes,
// all 256 are copied, target[255] becomes NUL (255 kept) and the result is 257.
// Walking "f01,g1,note": "f01" and 4, "g1" and 3, "note" and 257. Reads nothing past `source`.
int split_comma_field(std::string_view source, TextSlot& target) noexcept;

}  // namespace zel
