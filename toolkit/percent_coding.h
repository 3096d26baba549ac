// The byte loops behind the toolkit's URL codec, form data and query strings (internal).
#pragma once

#include <cstddef>
#include <string_view>

namespace zel::detail {

// Room that encode_bytes may scribble on past the end of what it writes: it stores each byte's
// code as four bytes at once, so callers size their buffers as encoded size + this.
inline constexpr std::size_t encode_slack = 3;

// The exact length of the encoded form of `text`.
std::size_t encoded_size(std::string_view text) noexcept;

// Writes the encoded form of `text` at `out` and returns the end of what it wrote. `out` must
// have room for encoded_size(text) + encode_slack bytes; the slack bytes hold junk afterwards.
char* encode_bytes(std::string_view text, char* out) noexcept;

// How the decoder treats the bytes that end things.
enum class DecodeMode {
  text,  // the first NUL, raw or decoded, ends the output
  form,  // "&" is written as NUL; NUL bytes are ordinary output; decoding runs to the end
};

// Decodes in[0, size) into `out` and returns the number of bytes written (never more than
// `size`). `out` is either `in` itself (the write position never passes the read position) or a
// separate buffer of `size` bytes, which may be written anywhere within them. Never reads outside
// in[0, size).
std::size_t decode_bytes(const char* in, std::size_t size, char* out, DecodeMode mode) noexcept;

}  // namespace zel::detail
