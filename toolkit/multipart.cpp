// The multipart/form-data reader: delimiters found in a sliding buffer, bodies handed on in pieces.
#include "zel/multipart.h"

#include <algorithm>
#include <string>

namespace zel {
namespace {

constexpr std::size_t read_size = 64 * 1024;
constexpr std::size_t max_boundary = 70;

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) noexcept {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The parameters after a header value's first ';': name=value or name="value" (to the next '"').
// Calls on_parameter(name, value) for each; false when a quoted value is not closed.
template <typename OnParameter>
bool for_each_parameter(std::string_view rest, OnParameter on_parameter) {
  while (!rest.empty()) {
    const std::size_t equals = rest.find('=');
    const std::size_t semicolon = rest.find(';');
    if (equals == std::string_view::npos || semicolon < equals) {  // a parameter without a value
      rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon + 1);
      continue;
    }
    const std::string_view name = trimmed(rest.substr(0, equals));
    rest = trimmed(rest.substr(equals + 1));
    std::string_view value;
    if (!rest.empty() && rest.front() == '"') {
      const std::size_t close = rest.find('"', 1);
      if (close == std::string_view::npos) return false;
      value = rest.substr(1, close - 1);
      rest.remove_prefix(close + 1);
      const std::size_t next = rest.find(';');
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    } else {
      const std::size_t next = rest.find(';');
      value = trimmed(rest.substr(0, next));
      rest.remove_prefix(next == std::string_view::npos ? rest.size() : next + 1);
    }
    on_parameter(name, value);
  }
  return true;
}

// The part's head from its header block (its lines without the blank line); false when malformed.
bool parse_head(std::string_view block, MultipartPart& part) {
  bool disposition = false;
  bool named = false;
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || trimmed(line.substr(0, colon)).empty()) return false;
    const std::string_view name = trimmed(line.substr(0, colon));
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equal_ignoring_case(name, "content-type")) {
      part.content_type = std::string(value);
    } else if (equal_ignoring_case(name, "content-disposition") && !disposition) {
      disposition = true;
      const std::size_t semicolon = value.find(';');
      if (!equal_ignoring_case(trimmed(value.substr(0, semicolon)), "form-data")) return false;
      if (semicolon == std::string_view::npos) continue;
      bool file_named = false;
      const bool closed =
          for_each_parameter(value.substr(semicolon + 1), [&](std::string_view key, std::string_view text) {
            if (equal_ignoring_case(key, "name") && !named) {
              named = true;
              part.name = std::string(text);
            } else if (equal_ignoring_case(key, "filename") && !file_named) {
              file_named = true;
              part.file_name = std::string(text);
            }
          });
      if (!closed) return false;
    }
  }
  return disposition && named;
}

// The stream as a window of unconsumed bytes that grows by reads from the source.
class Window {
 public:
  Window(const MultipartSource& source, std::uint64_t limit) : source_(source), limit_(limit) {
    buffer_ = "\r\n";  // so that a delimiter at the very start is found as every later one is
  }
  [[nodiscard]] std::string_view view() const noexcept { return std::string_view(buffer_).substr(at_); }
  void consume(std::size_t count) noexcept { at_ += count; }

  // Reads more of the stream: none, or why there is no more (truncated, too_large, read_failed).
  MultipartError more() {
    if (at_ > 0 && at_ * 2 >= buffer_.size()) {
      buffer_.erase(0, at_);
      at_ = 0;
    }
    if (total_ == limit_) {  // at the limit: one more byte means the form is too large
      char probe = 0;
      const std::ptrdiff_t got = source_(&probe, 1);
      return got < 0 ? MultipartError::read_failed : got == 0 ? MultipartError::truncated : MultipartError::too_large;
    }
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(read_size, limit_ - total_));
    const std::size_t old = buffer_.size();
    buffer_.resize(old + want);
    const std::ptrdiff_t got = source_(buffer_.data() + old, want);
    const std::size_t kept = got > 0 ? std::min(static_cast<std::size_t>(got), want) : 0;
    buffer_.resize(old + kept);
    total_ += kept;
    return got < 0 ? MultipartError::read_failed : got == 0 ? MultipartError::truncated : MultipartError::none;
  }

  // Ensures at least `count` bytes in view.
  MultipartError need(std::size_t count) {
    while (view().size() < count) {
      if (const MultipartError error = more(); error != MultipartError::none) return error;
    }
    return MultipartError::none;
  }

 private:
  const MultipartSource& source_;
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
  std::string buffer_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  const std::size_t semicolon = content_type.find(';');
  if (!equal_ignoring_case(trimmed(content_type.substr(0, semicolon)), "multipart/form-data") ||
      semicolon == std::string_view::npos) {
    return std::nullopt;
  }
  std::optional<std::string> boundary;
  const bool closed =
      for_each_parameter(content_type.substr(semicolon + 1), [&](std::string_view key, std::string_view value) {
        if (equal_ignoring_case(key, "boundary") && !boundary) boundary = std::string(value);
      });
  if (!closed || !boundary || boundary->empty() || boundary->size() > max_boundary) return std::nullopt;
  for (const char c : *boundary) {
    if (c < 0x20 || c > 0x7E) return std::nullopt;
  }
  return boundary;
}

const char* multipart_error_text(MultipartError error) noexcept {
  switch (error) {
    case MultipartError::none:
      return "";
    case MultipartError::malformed:
      return "the form is not well-formed multipart/form-data";
    case MultipartError::truncated:
      return "the form ends before its closing boundary";
    case MultipartError::too_many_parts:
      return "the form has more than its limit of parts";
    case MultipartError::header_too_large:
      return "a part's header lines are longer than their limit";
    case MultipartError::too_large:
      return "the form is larger than its limit";
    case MultipartError::read_failed:
      return "the form could not be read";
    case MultipartError::stopped:
      return "the form was not read to its end";
  }
  return "";
}

MultipartError read_multipart(std::string_view boundary, const MultipartSource& source, const MultipartHandler& handler,
                              const MultipartLimits& limits) {
  const std::string delimiter = "\r\n--" + std::string(boundary);
  Window window(source, limits.max_total_bytes);
  // The preamble: everything up to the first delimiter, never held whole.
  for (;;) {
    const std::string_view view = window.view();
    const std::size_t found = view.find(delimiter);
    if (found != std::string_view::npos) {
      window.consume(found + delimiter.size());
      break;
    }
    window.consume(view.size() >= delimiter.size() ? view.size() - delimiter.size() + 1 : 0);
    if (const MultipartError error = window.more(); error != MultipartError::none) return error;
  }
  for (std::size_t parts = 0;;) {
    // The rest of the delimiter line: "--" closes the form; else blanks or tabs, then CR LF.
    if (const MultipartError error = window.need(2); error != MultipartError::none) return error;
    if (window.view().starts_with("--")) return MultipartError::none;
    for (;;) {
      if (const MultipartError error = window.need(1); error != MultipartError::none) return error;
      const char c = window.view().front();
      if (c != ' ' && c != '\t') break;
      window.consume(1);
    }
    if (const MultipartError error = window.need(2); error != MultipartError::none) return error;
    if (!window.view().starts_with("\r\n")) return MultipartError::malformed;
    window.consume(2);
    if (++parts > limits.max_parts) return MultipartError::too_many_parts;

    // The header block ends at its blank line, which must end within max_header_bytes.
    std::size_t block_end = 0;
    for (;;) {
      const std::string_view view = window.view();
      const std::string_view head = view.substr(0, limits.max_header_bytes);
      if (head.starts_with("\r\n")) {
        block_end = 2;
        break;
      }
      const std::size_t found = head.find("\r\n\r\n");
      if (found != std::string_view::npos) {
        block_end = found + 4;
        break;
      }
      if (view.size() >= limits.max_header_bytes) return MultipartError::header_too_large;
      if (const MultipartError error = window.more(); error != MultipartError::none) return error;
    }
    MultipartPart part;
    const std::string_view block = window.view().substr(0, block_end - 2);
    if (!parse_head(block, part)) return MultipartError::malformed;
    window.consume(block_end);
    if (handler.begin && !handler.begin(part)) return MultipartError::stopped;

    // The body: every byte that cannot be the start of the next delimiter goes on at once.
    for (;;) {
      const std::string_view view = window.view();
      const std::size_t found = view.find(delimiter);
      const std::size_t safe = found != std::string_view::npos   ? found
                               : view.size() >= delimiter.size() ? view.size() - delimiter.size() + 1
                                                                 : 0;
      if (safe > 0 && handler.body && !handler.body(view.substr(0, safe))) return MultipartError::stopped;
      window.consume(safe);
      if (found != std::string_view::npos) {
        window.consume(delimiter.size());
        break;
      }
      if (const MultipartError error = window.more(); error != MultipartError::none) return error;
    }
    if (handler.end && !handler.end()) return MultipartError::stopped;
  }
}

}  // namespace zel
