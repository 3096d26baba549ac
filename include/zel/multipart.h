// Form uploads: a multipart/form-data reader over a stream, as browsers send <input type="file">.
//
// The reader hands each part's name, file name and content type to the caller and its body to a
// sink in pieces, so that an upload of any size passes through a buffer of a few tens of KiB.
// Limits on the number of parts, on each part's header bytes and on the bytes read end a request
// early, each with its own error. Nothing here throws (but what the caller's handlers throw).
//
//   const std::optional<std::string> boundary = zel::multipart_boundary(content_type);
//   zel::MultipartHandler handler{on_part, on_body, on_end};
//   const zel::MultipartError error = zel::read_multipart(*boundary, read_stdin, handler, limits);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

// The boundary of a content type (as CONTENT_TYPE gives it) of the media type multipart/form-data
// (in any case), from its boundary parameter, quoted or not; nullopt for another type or a
// boundary that is missing, empty, longer than 70 bytes or holds a byte outside printable ASCII.
[[nodiscard]] std::optional<std::string> multipart_boundary(std::string_view content_type);

struct MultipartLimits {
  std::size_t max_parts = 64;                // parts in one form
  std::size_t max_header_bytes = 16 * 1024;  // one part's header lines, their line ends and the blank line
  std::uint64_t max_total_bytes = std::uint64_t{100} << 20;  // bytes read from the source
};

enum class MultipartError {
  none,              // every part read, up to the closing delimiter
  malformed,         // not multipart/form-data as it must be (see read_multipart)
  truncated,         // the source ended before the closing delimiter
  too_many_parts,    // more than max_parts parts
  header_too_large,  // a part's header lines end later than max_header_bytes
  too_large,         // the form goes on past max_total_bytes
  read_failed,       // the source reported a failure
  stopped,           // a handler returned false
};

// A one-line English text for the error ("" for none), e.g. "the form has more than its limit of parts".
[[nodiscard]] const char* multipart_error_text(MultipartError error) noexcept;

// One part's head, from its Content-Disposition and Content-Type lines. Parameter values are
// taken as browsers write them: a quoted value runs to the next double quote, and nothing in it
// is unescaped (browsers send '"' as %22 and CR and LF as %0D and %0A; '\' and bytes beyond
// ASCII, such as UTF-8, stand as they are).
struct MultipartPart {
  std::string name;                      // name="..."
  std::optional<std::string> file_name;  // filename="...", present (maybe empty) for a file field
  std::string content_type;              // the Content-Type line's value; "" when there is none
};

// What the reader calls, in stream order: begin for each part, body with its bytes in pieces
// (never an empty one; together exactly the part's body), end when its body is over. Any of them
// may be empty (not called). A handler that returns false stops the reader with `stopped`.
struct MultipartHandler {
  std::function<bool(const MultipartPart& part)> begin;
  std::function<bool(std::string_view piece)> body;
  std::function<bool()> end;
};

// Reads up to `size` bytes into `buffer`: the count read, 0 at the end of the stream, or a
// negative value for a failure.
using MultipartSource = std::function<std::ptrdiff_t(char* buffer, std::size_t size)>;

// Reads a multipart/form-data body with `boundary` from `source`. A preamble before the first
// delimiter line is skipped; each delimiter line ("--" boundary, blanks or tabs, CR LF) begins a
// part: header lines ending in CR LF, each "Name: value", up to a blank line, then the body up to
// the next CR LF "--" boundary. The closing delimiter ("--" boundary "--") ends the form; nothing
// after it is read. A part must have a Content-Disposition of form-data with a name (else
// malformed). Never reads past max_total_bytes + 1 bytes. Returns none, or the first error met.
[[nodiscard]] MultipartError read_multipart(std::string_view boundary, const MultipartSource& source,
                                            const MultipartHandler& handler, const MultipartLimits& limits = {});

}  // namespace zel
