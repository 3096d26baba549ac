// read_multipart on arbitrary streams, fed in pieces of a drawn size, against a plain model that
// parses the whole stream at once by the documented rules: the same parts, bodies and error.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/models.h"
#include "zel/multipart.h"

namespace {

struct Part {
  std::string head;  // name, file name and content type, joined for comparison
  std::string body;
  bool ended = false;
  bool operator==(const Part&) const = default;
};

std::string joined(const zel::MultipartPart& part) {
  return part.name + '\x01' + (part.file_name ? "+" + *part.file_name : "-") + '\x01' + part.content_type;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The head of a header block, by the rules written out once more; nullopt when malformed.
std::optional<std::string> model_head(std::string_view block) {
  std::optional<std::string> name;
  std::optional<std::string> file;
  std::string type;
  bool disposition = false;
  std::size_t at = 0;
  while (at < block.size()) {
    std::size_t end = block.find("\r\n", at);
    if (end == std::string_view::npos) end = block.size();
    const std::string_view line = block.substr(at, end - at);
    at = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || trim(line.substr(0, colon)).empty()) return std::nullopt;
    const std::string key = lowered(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (key == "content-type") type = value;
    if (key != "content-disposition" || disposition) continue;
    disposition = true;
    std::size_t cut = value.find(';');
    if (lowered(trim(value.substr(0, cut))) != "form-data") return std::nullopt;
    // Parameters one by one.
    std::string_view rest = cut == std::string_view::npos ? std::string_view() : value.substr(cut + 1);
    while (!rest.empty()) {
      const std::size_t equals = rest.find('=');
      const std::size_t semicolon = rest.find(';');
      if (equals == std::string_view::npos || semicolon < equals) {
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        continue;
      }
      const std::string key_name = lowered(trim(rest.substr(0, equals)));
      rest = trim(rest.substr(equals + 1));
      std::string text;
      if (!rest.empty() && rest[0] == '"') {
        const std::size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return std::nullopt;
        text = rest.substr(1, close - 1);
        rest = rest.substr(close + 1);
        cut = rest.find(';');
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      } else {
        cut = rest.find(';');
        text = trim(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
      }
      if (key_name == "name" && !name) name = text;
      if (key_name == "filename" && !file) file = text;
    }
  }
  if (!disposition || !name) return std::nullopt;
  return *name + '\x01' + (file ? "+" + *file : "-") + '\x01' + type;
}

// The whole stream at once: the parts begun and the error, as the reader must give them.
zel::MultipartError model(std::string_view stream, std::string_view boundary, const zel::MultipartLimits& limits,
                          std::vector<Part>& parts) {
  const bool over = stream.size() > limits.max_total_bytes;
  const std::string text = "\r\n" + std::string(stream.substr(0, limits.max_total_bytes));
  const auto short_of_input = over ? zel::MultipartError::too_large : zel::MultipartError::truncated;
  const std::string delimiter = "\r\n--" + std::string(boundary);
  std::size_t at = text.find(delimiter);
  if (at == std::string::npos) return short_of_input;
  at += delimiter.size();
  for (std::size_t count = 0;;) {
    if (text.size() < at + 2) return short_of_input;
    if (text.compare(at, 2, "--") == 0) return zel::MultipartError::none;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.size() < at + 2) return short_of_input;
    if (text.compare(at, 2, "\r\n") != 0) return zel::MultipartError::malformed;
    at += 2;
    if (++count > limits.max_parts) return zel::MultipartError::too_many_parts;
    const std::string_view head = std::string_view(text).substr(at, limits.max_header_bytes);
    std::size_t block = head.starts_with("\r\n") ? 2 : head.find("\r\n\r\n");
    if (block == std::string_view::npos) {
      return text.size() - at >= limits.max_header_bytes ? zel::MultipartError::header_too_large : short_of_input;
    }
    if (!head.starts_with("\r\n")) block += 4;
    const std::optional<std::string> parsed = model_head(std::string_view(text).substr(at, block - 2));
    if (!parsed) return zel::MultipartError::malformed;
    at += block;
    const std::size_t end = text.find(delimiter, at);
    parts.push_back({*parsed, text.substr(at, end == std::string::npos ? std::string::npos : end - at), false});
    if (end == std::string::npos) return short_of_input;
    parts.back().ended = true;
    at = end + delimiter.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t piece = data[0] % 64 + 1;
  zel::MultipartLimits limits;
  limits.max_parts = data[1] % 8;
  limits.max_header_bytes = data[2] % 128 + 1;
  limits.max_total_bytes = data[3] == 255 ? std::uint64_t{1} << 40 : std::uint64_t{data[3]} * 8;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 4, size - 4);
  const std::string_view boundary = "b-1";

  std::vector<Part> expected;
  const zel::MultipartError expected_error = model(stream, boundary, limits, expected);

  std::vector<Part> parts;
  std::size_t at = 0;
  const zel::MultipartSource source = [&](char* buffer, std::size_t want) -> std::ptrdiff_t {
    const std::size_t count = std::min({want, piece, stream.size() - at});
    std::copy_n(stream.data() + at, count, buffer);
    at += count;
    return static_cast<std::ptrdiff_t>(count);
  };
  const zel::MultipartHandler handler{[&](const zel::MultipartPart& part) {
                                        parts.push_back({joined(part), "", false});
                                        return true;
                                      },
                                      [&](std::string_view bytes) {
                                        zel::fuzz::require(!bytes.empty() && !parts.empty() && !parts.back().ended,
                                                           "a body piece out of place");
                                        parts.back().body.append(bytes);
                                        return true;
                                      },
                                      [&] {
                                        parts.back().ended = true;
                                        return true;
                                      }};
  const zel::MultipartError error = zel::read_multipart(boundary, source, handler, limits);
  zel::fuzz::require(error == expected_error, "the error differs from the model");
  zel::fuzz::require(at <= limits.max_total_bytes + 1, "read past the limit and one byte");
  // A part cut short by an error may have handed on part of its body; the model has all of it.
  zel::fuzz::require(parts.size() == expected.size(), "the parts differ from the model");
  for (std::size_t k = 0; k < parts.size(); ++k) {
    zel::fuzz::require(parts[k].head == expected[k].head, "a part's head differs from the model");
    zel::fuzz::require(parts[k].ended == expected[k].ended, "a part's end differs from the model");
    const bool whole = parts[k].ended || error == zel::MultipartError::none;
    zel::fuzz::require(whole ? parts[k].body == expected[k].body : expected[k].body.starts_with(parts[k].body),
                       "a part's body differs from the model");
  }
  return 0;
}
