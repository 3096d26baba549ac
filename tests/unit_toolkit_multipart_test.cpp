// The multipart/form-data reader: parts as browsers send them, read in any piece sizes, and each limit and fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <zel/multipart.h>

namespace zel {
namespace {

using namespace std::string_literals;

struct ReadPart {
  std::string name;
  std::optional<std::string> file_name;
  std::string content_type;
  std::string body;
  bool ended = false;
  bool operator==(const ReadPart&) const = default;
};

struct Read {
  MultipartError error = MultipartError::none;
  std::vector<ReadPart> parts;
  std::size_t bytes_read = 0;
};

// Reads `form` handing the reader at most `piece` bytes a call; `fail_at` makes the source fail there.
Read read_form(std::string_view form, std::size_t piece = 1 << 20, const MultipartLimits& limits = {},
               std::size_t fail_at = std::string::npos, std::size_t stop_after_parts = 1000) {
  Read read;
  std::size_t at = 0;
  const MultipartSource source = [&](char* buffer, std::size_t size) -> std::ptrdiff_t {
    if (at >= fail_at) return -1;
    const std::size_t count = std::min({size, piece, form.size() - at});
    std::copy_n(form.data() + at, count, buffer);
    at += count;
    return static_cast<std::ptrdiff_t>(count);
  };
  const MultipartHandler handler{[&](const MultipartPart& part) {
                                   read.parts.push_back({part.name, part.file_name, part.content_type, "", false});
                                   return read.parts.size() <= stop_after_parts;
                                 },
                                 [&](std::string_view bytes) {
                                   EXPECT_FALSE(bytes.empty());
                                   read.parts.back().body.append(bytes);
                                   return true;
                                 },
                                 [&] {
                                   read.parts.back().ended = true;
                                   return true;
                                 }};
  read.error = read_multipart("----WebKitFormBoundaryq3LpX9", source, handler, limits);
  read.bytes_read = at;
  return read;
}

const std::string delimiter = "------WebKitFormBoundaryq3LpX9";

std::string file_part(std::string_view name, std::string_view file, std::string_view body) {
  return delimiter + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"; filename=\"" +
         std::string(file) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + std::string(body) + "\r\n";
}

std::string text_part(std::string_view name, std::string_view value) {
  return delimiter + "\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
         std::string(value) + "\r\n";
}

const std::string closing = delimiter + "--\r\n";

// A body that holds what could be taken for a boundary: CR LF, NUL, the boundary without its CR
// LF, a cut-off delimiter, and a line that is the delimiter but for its last byte.
const std::string tricky = "a\r\n\0b\r\n"s + delimiter.substr(2) + "\r\n" + delimiter.substr(0, 20) + "\r\n\r\n" +
                           delimiter.substr(0, delimiter.size() - 1) + "X\r\n\xff\xfe\r";

TEST(Multipart, ReadsWhatChromiumSendsInAnyPieceSize) {
  const std::string binary = "\0\r\n\r\n"s + tricky + std::string(200000, '\n');
  const std::string form = text_part("group", "g 1") + file_part("pattern", "twill 01 %22quoted%22 ü\\x.dby", binary) +
                           file_part("empty", "", "") + file_part("second", "b.dby", "two") +
                           text_part("comment", "line\r\nline") + closing;
  const std::vector<ReadPart> expected{
      {"group", std::nullopt, "", "g 1", true},
      {"pattern", "twill 01 %22quoted%22 ü\\x.dby", "application/octet-stream", binary, true},
      {"empty", "", "application/octet-stream", "", true},
      {"second", "b.dby", "application/octet-stream", "two", true},
      {"comment", std::nullopt, "", "line\r\nline", true},
  };
  for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{1} << 20}) {
    SCOPED_TRACE(piece);
    const Read read = read_form(form, piece);
    EXPECT_EQ(read.error, MultipartError::none);
    EXPECT_EQ(read.parts, expected);
  }
}

TEST(Multipart, FormsAndTheirErrors) {
  struct Case {
    const char* why;
    std::string form;
    MultipartError error;
    std::size_t parts;  // parts begun
  };
  const std::string ok = text_part("a", "1");
  const std::vector<Case> cases{
      {"a preamble and transport padding",
       "ignored\r\n" + delimiter +
           " \t\r\nContent-Disposition: form-data; "
           "name=a\r\n\r\n1\r\n" +
           closing,
       MultipartError::none, 1},
      {"no part at all", closing, MultipartError::none, 0},
      {"header names in any case, other headers",
       delimiter +
           "\r\ncontent-disposition: FORM-DATA; NAME=\"a\"\r\n"
           "X-Other: y\r\n\r\n1\r\n" +
           closing,
       MultipartError::none, 1},
      {"epilogue after the close is not read", ok + closing + "epilogue", MultipartError::none, 1},
      {"empty stream", "", MultipartError::truncated, 0},
      {"no delimiter", "just text", MultipartError::truncated, 0},
      {"no closing delimiter", ok, MultipartError::truncated, 1},
      {"body cut off", delimiter + "\r\nContent-Disposition: form-data; name=a\r\n\r\nabc", MultipartError::truncated,
       1},
      {"header cut off", delimiter + "\r\nContent-Disposition: form-data", MultipartError::truncated, 0},
      {"junk after a delimiter", delimiter + "x\r\n", MultipartError::malformed, 0},
      {"no Content-Disposition", delimiter + "\r\nContent-Type: text/plain\r\n\r\n1\r\n" + closing,
       MultipartError::malformed, 0},
      {"not form-data", delimiter + "\r\nContent-Disposition: attachment; name=a\r\n\r\n1\r\n" + closing,
       MultipartError::malformed, 0},
      {"no name", delimiter + "\r\nContent-Disposition: form-data; filename=\"f\"\r\n\r\n1\r\n" + closing,
       MultipartError::malformed, 0},
      {"an unclosed quote", delimiter + "\r\nContent-Disposition: form-data; name=\"a\r\n\r\n1\r\n" + closing,
       MultipartError::malformed, 0},
      {"a header line without a colon",
       delimiter + "\r\nContent-Disposition: form-data; name=a\r\nbad\r\n\r\n" + closing, MultipartError::malformed, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
      const Read read = read_form(c.form, piece);
      EXPECT_EQ(read.error, c.error);
      EXPECT_EQ(read.parts.size(), c.parts);
    }
  }
}

TEST(Multipart, EachLimitHasItsOwnError) {
  const std::string three = text_part("a", "1") + text_part("b", "2") + text_part("c", "3") + closing;
  MultipartLimits two_parts;
  two_parts.max_parts = 2;
  EXPECT_EQ(read_form(three, 5, two_parts).error, MultipartError::too_many_parts);
  MultipartLimits three_parts;
  three_parts.max_parts = 3;
  EXPECT_EQ(read_form(three, 5, three_parts).error, MultipartError::none);

  // The header block of a text part: its disposition line and the blank line, 48 bytes.
  const std::string header = "Content-Disposition: form-data; name=\"a\"\r\n\r\n";
  MultipartLimits header_limit;
  header_limit.max_header_bytes = header.size();
  EXPECT_EQ(read_form(three, 3, header_limit).error, MultipartError::none);
  header_limit.max_header_bytes = header.size() - 1;
  EXPECT_EQ(read_form(three, 3, header_limit).error, MultipartError::header_too_large);
  const std::string endless = delimiter + "\r\nX: " + std::string(1 << 20, 'x');
  const Read endless_read = read_form(endless);
  EXPECT_EQ(endless_read.error, MultipartError::header_too_large);
  EXPECT_LT(endless_read.bytes_read, std::size_t{200000}) << "the header is not read whole";

  // The closing delimiter must end within the limit; one byte more is too large, and not read on.
  const std::size_t needed = three.size() - 2;  // the closing "--" ends the form; its CR LF is not needed
  MultipartLimits total;
  total.max_total_bytes = needed;
  EXPECT_EQ(read_form(three, 4, total).error, MultipartError::none);
  total.max_total_bytes = needed - 1;
  const Read large = read_form(three + std::string(100000, 'x'), 4, total);
  EXPECT_EQ(large.error, MultipartError::too_large);
  EXPECT_EQ(large.bytes_read, needed);
  EXPECT_EQ(read_form(three.substr(0, needed - 1), 4, total).error, MultipartError::truncated);

  EXPECT_EQ(read_form(three, 4, {}, 50).error, MultipartError::read_failed);
  EXPECT_EQ(read_form(three, 4, {}, std::string::npos, 1).error, MultipartError::stopped);
  for (const MultipartError error : {MultipartError::malformed, MultipartError::truncated,
                                     MultipartError::too_many_parts, MultipartError::header_too_large,
                                     MultipartError::too_large, MultipartError::read_failed, MultipartError::stopped}) {
    EXPECT_NE(std::string(multipart_error_text(error)), "");
  }
}

TEST(Multipart, BoundaryOfAContentType) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"multipart/form-data; boundary=----WebKitFormBoundaryq3LpX9", "----WebKitFormBoundaryq3LpX9"},
      {"Multipart/Form-Data; charset=utf-8; BOUNDARY=\"a b;c\"", "a b;c"},
      {"multipart/form-data;boundary=x", "x"},
      {"multipart/form-data", std::nullopt},
      {"multipart/form-data; boundary=", std::nullopt},
      {"multipart/form-data; boundary=\"unclosed", std::nullopt},
      {"multipart/form-data; boundary=" + std::string(71, 'b'), std::nullopt},
      {"multipart/form-data; boundary=" + std::string(70, 'b'), std::string(70, 'b')},
      {"multipart/form-data; boundary=a\x01", std::nullopt},
      {"application/x-www-form-urlencoded; boundary=x", std::nullopt},
      {"multipart/mixed; boundary=x", std::nullopt},
  };
  for (const auto& [type, boundary] : cases) EXPECT_EQ(multipart_boundary(type), boundary) << type;
}

}  // namespace
}  // namespace zel
