// The settings text: the file's bytes as they stand, or its UTF-16 converted, line by line.
#include "paths/settings_text.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

#include "platform/file_descriptor.h"
#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "zel/paths.h"

namespace zel::detail {
namespace {

constexpr std::string_view utf16_little_endian_mark = "\xFF\xFE";
constexpr std::string_view utf16_big_endian_mark = "\xFE\xFF";

// Why a file that stands cannot be read as settings at all, from how its reading ended; "" when it
// was read or nothing stands there.
std::string unreadable(LinesOutcome outcome, int error) {
  switch (outcome) {
    case LinesOutcome::read:
    case LinesOutcome::missing:
      return {};
    case LinesOutcome::not_regular:
      return "is not a regular file";
    case LinesOutcome::symbolic_link:
    case LinesOutcome::failed:
      break;
  }
  return std::string("cannot be read: ") + platform::error_text(error);
}

// The whole file, or why not: it cannot be read, or is larger than `limit`.
std::string read_whole(const char* path, std::size_t limit, std::string& bytes) {
  const platform::FileDescriptor file(platform::open_regular(path, platform::OpenMode::read));
  if (!file.valid()) {
    const int error = errno;
    return unreadable(error == platform::error_not_regular_file ? LinesOutcome::not_regular : LinesOutcome::failed,
                      error);
  }
  char buffer[16 * 1024];
  for (;;) {
    const std::ptrdiff_t got = platform::read_some(file.get(), buffer, sizeof buffer);
    if (got < 0) return unreadable(LinesOutcome::failed, errno);
    if (got == 0) return {};
    bytes.append(buffer, static_cast<std::size_t>(got));
    if (bytes.size() > limit) return "is UTF-16 over " + std::to_string(limit) + " bytes";
  }
}

// The lines of `text` as for_each_line gives a file's lines.
void give_lines(std::string_view text, const std::function<bool(const Line&)>& on_line) {
  std::uint64_t number = 0;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view piece = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    Line line;
    line.number = ++number;
    line.end = lf == std::string_view::npos ? LineEnd::none : LineEnd::lf;
    if (line.end == LineEnd::lf && piece.ends_with('\r')) {
      line.end = LineEnd::crlf;
      piece.remove_suffix(1);
    }
    line.length = piece.size();
    line.cut = piece.size() > max_settings_line;
    line.text = piece.substr(0, max_settings_line);
    if (!on_line(line)) return;
  }
}

// The UTF-16 file's text after its mark in the names' encoding, or why it cannot be had.
std::string utf16_text(const char* path, std::string& text) {
  std::string bytes;
  if (std::string fault = read_whole(path, max_utf16_settings, bytes); !fault.empty()) return fault;
  if (bytes.size() % 2 != 0) return "is UTF-16 that ends in half a character";
  const bool big_endian = bytes.starts_with(utf16_big_endian_mark);
  std::u16string units;
  units.reserve(bytes.size() / 2 - 1);
  for (std::size_t k = 2; k < bytes.size(); k += 2) {
    const auto first = static_cast<unsigned char>(bytes[k]);
    const auto second = static_cast<unsigned char>(bytes[k + 1]);
    units += static_cast<char16_t>(big_endian ? (first << 8) | second : (second << 8) | first);
  }
  std::uint32_t unheld = 0;
  if (!platform::text_from_utf16(units, text, unheld)) {
    text.clear();
    return "is UTF-16 holding " + platform::code_point_text(unheld) + ", which " + platform::names_encoding() +
           " cannot hold";
  }
  return {};
}

}  // namespace

std::string for_each_settings_line(const char* path, const std::function<bool(const Line&)>& on_line) {
  bool utf16 = false;
  const auto give = [&](const Line& line) {
    if (line.number == 1 &&
        (line.text.starts_with(utf16_little_endian_mark) || line.text.starts_with(utf16_big_endian_mark))) {
      utf16 = true;
      return false;
    }
    if (line.number != 1 || !line.text.starts_with(utf8_byte_order_mark)) return on_line(line);
    Line text = line;
    text.text.remove_prefix(utf8_byte_order_mark.size());
    return on_line(text);
  };
  const LinesRead read = for_each_line(path, give, {max_settings_line});
  // A file that stands but cannot be read is no "missing file": its defaults would name another store.
  if (!utf16) return unreadable(read.outcome, read.error);
  std::string text;
  std::string fault = utf16_text(path, text);
  if (fault.empty()) give_lines(text, on_line);
  return fault;
}

}  // namespace zel::detail
