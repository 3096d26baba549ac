// Form toolkit: name/value pair lists, URL encoding, form data and query strings.
//
// Nothing here throws. Texts go in as std::string_view and come out as std::string; the texts
// of a PairList belong to the list. All byte handling is locale-free and works on unsigned bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// ---------------------------------------------------------------------------------------------
// Name/value pair list

// One form field. Both texts are the pair's own copies.
struct Pair {
  std::string name;
  std::string value;
};

// Pairs in the order in which they arrived. Names are not unique: adding a name twice keeps
// both pairs, and lookups find the earlier one.
struct PairList {
  std::vector<Pair> items;

  // The number of pairs, as a signed 32-bit count (the list never grows past INT32_MAX).
  [[nodiscard]] std::int32_t count() const noexcept;
};

// Empties the list and keeps its storage for refilling.
void pair_list_clear(PairList& list) noexcept;

// Empties the list and releases its storage. The list can be filled again afterwards.
void pair_list_free(PairList& list) noexcept;

// Appends a pair holding copies of `name` and `value`. Nothing is reported: when memory runs out
// (or the list already holds INT32_MAX pairs) the whole list is emptied, dropping the pairs it
// held, so a failure shows as a count of 0.
void pair_list_add(std::string_view name, std::string_view value, PairList& list) noexcept;

// The value of the first pair whose name equals `name` byte for byte (case-sensitive), or
// nullptr. The pointer is the pair's own value: it stays valid until the list changes.
[[nodiscard]] const std::string* pair_list_find(std::string_view name, const PairList& list) noexcept;

// As pair_list_find, but a miss gives a reference to one shared, always empty string.
//   pair_list_get("missing", list).empty() == true
[[nodiscard]] const std::string& pair_list_get(std::string_view name, const PairList& list) noexcept;

// Writes each pair in order as name, ":", value, "\n" to `out` (nothing for an empty list or a
// null stream). Names and values are written whole, byte for byte.
void pair_list_print(const PairList& list, std::FILE* out = stdout) noexcept;

// ---------------------------------------------------------------------------------------------
// URL encoding and form data
//
// Decoding, wherever it happens: "%" and two hexadecimal digits (either case) give that byte,
// except that a decoded carriage return (13) is dropped, so "%0D%0A" is one LF; "+" gives a
// space. A "%" not followed by two hexadecimal digits is an ordinary byte, and decoding goes on
// with the byte right after it ("%4G" stays "%4G", "%%41" gives "%A", a final "%" stays).
// Decoding is a single pass: "%2541" gives "%41". A raw carriage return stays.

// Decodes form data such as "a=1&b=x+y%21" in place and appends its pairs to `list`.
// Afterwards `text` holds the decoded bytes, resized to their length (never longer than
// before, never reallocated), with a NUL where each "&" stood. Decoding comes first, so "%26"
// stays inside its value, "%3D" in a name splits it, and "%00" (like a raw NUL) ends its
// segment as "&" does. Segments are then read in order until the first empty one or the end:
// each is split at its first "=" into name and value (the value may hold further "=").
// Returns the list's new count, including pairs it held before; 0 at a segment without "="
// (the pairs added so far stay, the rest is ignored); -1 when memory runs out while adding,
// which empties the list as pair_list_add does. Never touches a byte beyond the text.
//   "a=1&&b=2" adds a -> "1" only and returns 1; "a=1&flag&b=2" adds a and returns 0.
std::int32_t parse_form_data(std::string& text, PairList& list) noexcept;

// Encodes a text for a link: bytes below 0x20, bytes from 0x80 and the characters
// "=", "&", "%", space, "<", ">", "+", "," become "%" and two lower-case hexadecimal digits;
// every other byte (0x7F, "#", "?", "/", "~" among them) stays. A NUL byte becomes "%00".
//   url_encode("a b,c") == "a%20b%2cc"
// Returns "" for a non-empty input only when memory runs out. The result may keep a capacity of
// up to three times its size: it is written in one allocation sized for the worst case.
[[nodiscard]] std::string url_encode(std::string_view text) noexcept;

// Decodes a text as described above; "&" and "=" are ordinary bytes. The first NUL, raw or
// decoded, ends the result: url_decode("a%00b") == "a". url_decode("a+b%41") == "a bA".
// Returns "" when memory runs out.
[[nodiscard]] std::string url_decode(std::string_view text) noexcept;

// "?" followed by name=value for each pair in order, joined by "&", each name and value passed
// through url_encode: the pairs (x, "1") and (y, "a&b") give "?x=1&y=a%26b".
// std::nullopt for an empty list, and when memory runs out.
[[nodiscard]] std::optional<std::string> build_query_string(const PairList& list) noexcept;

}  // namespace zel
