// Showing names and paths in messages and in JSON.
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::store {
namespace {

constexpr char hex[] = "0123456789abcdef";

// The length of the well-formed UTF-8 sequence at the start of `text` (not empty), or 0 when it
// has none (a stray continuation byte, an overlong form, a surrogate, a code point past U+10FFFF,
// a cut).
std::size_t utf8_sequence_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;  // the range of the second byte, narrower after some lead bytes
  unsigned char high = 0xBF;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// Whether the '\' at `at` is shown doubled: always where '\' is no path separator; on Windows only
// where what is shown after it would make it read as an escape ("\\n", "\\x41", "\\\\", or a byte
// shown escaped), so that C:\site\zel shows as Windows writes it and every shown text still reads
// back one way.
bool doubled_backslash(std::string_view text, std::size_t at) {
  if (!platform::backslash_separates_paths) return true;
  if (at + 1 == text.size()) return false;
  const auto next = static_cast<unsigned char>(text[at + 1]);
  return next == 'r' || next == 'n' || next == 't' || next == 'x' || next == '\\' || next < 0x20 || next >= 0x7f;
}

}  // namespace

std::string printable(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += doubled_backslash(text, at) ? "\\\\" : "\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else {
      shown += "\\x";
      shown += hex[byte >> 4];
      shown += hex[byte & 0xf];
    }
  }
  return shown;
}

std::string quoted(std::string_view text) {
  std::string shown = printable(text);
  shown.insert(shown.begin(), '\'');
  shown += '\'';
  return shown;
}

std::string json_string(std::string_view bytes) {
  std::string json = "\"";
  json.reserve(bytes.size() + 2);
  while (!bytes.empty()) {
    const auto byte = static_cast<unsigned char>(bytes.front());
    std::size_t length = utf8_sequence_length(bytes);
    if (byte == '"' || byte == '\\') {
      json += '\\';
      json += static_cast<char>(byte);
    } else if (byte == '\n') {
      json += "\\n";
    } else if (byte == '\r') {
      json += "\\r";
    } else if (byte == '\t') {
      json += "\\t";
    } else if (byte < 0x20 || length == 0) {
      json += byte < 0x20 ? "\\u00" : "\\udc";
      json += hex[byte >> 4];
      json += hex[byte & 0xf];
      length = 1;
    } else {
      json += bytes.substr(0, length);
    }
    bytes.remove_prefix(length);
  }
  json += '"';
  return json;
}

}  // namespace zel::store
