// The CGI side of the example programs: a request's form data in, an HTML or JSON answer out.
//
// A CGI program learns of its request from environment variables and reads a POST body from
// standard input; its answer on standard output begins with header lines and a blank line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <zel/toolkit.h>

namespace example {

// An environment variable of the request; "" when the server did not set it.
[[nodiscard]] std::string_view request_variable(const char* name);

// True when the media type of `content_type` (the part before any ";") is `type` (lower case), in any case.
[[nodiscard]] bool is_media_type(std::string_view content_type, std::string_view type);

// `text` as a query value in a link: url_encode, and '#' as %23.
[[nodiscard]] std::string link_value(std::string_view text);

// Makes standard input and output binary, so that bodies pass byte for byte (on Windows they are
// text streams otherwise, which change line ends and end at a ^Z).
void binary_standard_streams();

// A request's form data, or why it was refused with which HTTP status.
struct FormRequest {
  int status = 200;     // 200 when `pairs` holds the form, else the status to answer with
  std::string refusal;  // for a status other than 200: why, for the error page
  std::string method;   // REQUEST_METHOD, e.g. "GET" or "POST"
  std::string form;     // the form data as it arrived, before decoding
  zel::PairList pairs;
};

// Reads the form data of the current request: the query string (QUERY_STRING) of a GET, or the
// body of a POST of type application/x-www-form-urlencoded (CONTENT_LENGTH bytes of standard
// input), and parses it with zel::parse_form_data. A body over `body_limit` bytes is refused
// with 413 before any of it is read; other methods with 405, another body type with 415, form
// data with a field that has no "=" with 400.
[[nodiscard]] FormRequest read_form_request(std::size_t body_limit);

// `text` with & < > " ' written as character references, for HTML text and attribute values.
[[nodiscard]] std::string html_escape(std::string_view text);

// The reason phrase of an HTTP status ("Not Found"); "Internal Server Error" for one not known here.
[[nodiscard]] std::string_view reason_phrase(int status);

// Writes the CGI header of an answer: "Status: ..." (unless 200), the content type (unless
// empty), `more_lines` (header lines, each ending in CR LF), and the blank line.
void write_header(int status, std::string_view content_type, std::string_view more_lines = {});

// Writes a whole HTML page for a refused request: its status, and `refusal` as the page's text.
void write_error_page(int status, std::string_view refusal);

}  // namespace example
