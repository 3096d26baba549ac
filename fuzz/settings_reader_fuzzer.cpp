// The settings readers, the info file and the data directory table on arbitrary file content:
// each value is the rest of the first line that begins with its key (after a byte-order mark on the
// first), or the default; a line over the bound is no key line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/models.h"
#include "fuzz/scratch_dir.h"
#include "zel/paths.h"

namespace {

void write_file(const char* path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A line as the readers take it: the first one without a byte-order mark an editor wrote before it.
// A UTF-16 file's text has no mark of its own to skip: `skip_mark` is false for it.
std::string_view text_of(const std::vector<std::string>& lines, std::size_t k, bool skip_mark) {
  std::string_view text = lines[k];
  if (skip_mark && k == 0 && text.starts_with(zel::utf8_byte_order_mark)) {
    text.remove_prefix(zel::utf8_byte_order_mark.size());
  }
  return text;
}

std::string expected_setting(const std::vector<std::string>& lines, std::string_view key, std::string_view fallback,
                             bool skip_mark) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view text = text_of(lines, k, skip_mark);
    if (lines[k].size() <= zel::max_settings_line && text.starts_with(key)) return std::string(text.substr(key.size()));
  }
  return std::string(fallback);
}

// The info file's first line; the default for an empty file, a first line over the bound, and a
// byte-order mark alone.
std::string expected_pelu(std::string_view bytes, const std::vector<std::string>& lines, bool skip_mark) {
  if (lines.empty() || lines.front().size() > zel::max_settings_line) return "/pelu/";
  const std::string_view text = text_of(lines, 0, skip_mark);
  if (text.empty() && bytes == zel::utf8_byte_order_mark) return "/pelu/";
  return std::string(text);
}

// A file that begins with a UTF-16 mark as the readers take it: its text after the mark in UTF-8,
// or nullopt when it is no UTF-16 text (an odd length, a lone surrogate, over 1 MiB), whose
// values are the defaults. Decoded here by its own rule, code point by code point.
std::optional<std::string> utf16_as_utf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0 || bytes.size() > 1024 * 1024) return std::nullopt;
  const bool big = bytes[0] == '\xFE';
  std::vector<std::uint32_t> units;
  for (std::size_t k = 2; k < bytes.size(); k += 2) {
    const auto a = static_cast<unsigned char>(bytes[k]);
    const auto b = static_cast<unsigned char>(bytes[k + 1]);
    units.push_back(big ? a * 256u + b : b * 256u + a);
  }
  std::string text;
  for (std::size_t k = 0; k < units.size(); ++k) {
    std::uint32_t c = units[k];
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (k + 1 == units.size() || units[k + 1] < 0xDC00 || units[k + 1] > 0xDFFF) return std::nullopt;
      c = 0x10000 + (c - 0xD800) * 0x400 + (units[++k] - 0xDC00);
    }
    const int extra = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    static constexpr unsigned lead[] = {0x00, 0xC0, 0xE0, 0xF0};
    text += static_cast<char>(lead[extra] | (c >> (6 * extra)));
    for (int shift = 6 * (extra - 1); shift >= 0; shift -= 6) text += static_cast<char>(0x80 | ((c >> shift) & 0x3F));
  }
  return text;
}

std::string expected_climb(std::string_view zel_root) {
  std::string climb;
  const auto slashes = std::count(zel_root.begin(), zel_root.end(), '/');
  for (long i = 1; i < slashes; ++i) climb += i == 1 ? ".." : "/..";
  return climb;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zel::fuzz::require(chdir(zel::fuzz::make_scratch_dir().c_str()) == 0, "cannot enter the scratch directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zel::fuzz::require;
  const std::string_view file(reinterpret_cast<const char*>(data), size);
  write_file(zel::settings_file_path, file);
  write_file(zel::info_file_path, file);
  // UTF-16 with its mark is read as its text, which holds no UTF-8 mark of the file's own.
  const bool utf16 = file.starts_with("\xFF\xFE") || file.starts_with("\xFE\xFF");
  const std::optional<std::string> text = utf16 ? utf16_as_utf8(file) : std::string(file);
  const std::string bytes = text.value_or("");
  const std::vector<std::string> lines = zel::fuzz::lines_of(bytes);
  const bool skip = !utf16;
  require(zel::settings_file_fault().empty() == text.has_value(), "the settings fault differs");

  const std::string zel_root = expected_setting(lines, "ZEL=", "/zel/", skip);
  const std::string data_root = expected_setting(lines, "ZELDATA=", "/zeldata/", skip);
  require(zel::get_zel_root() == zel_root, "ZEL= differs");
  require(zel::get_data_root() == data_root, "ZELDATA= differs");
  require(zel::get_qrd_dir() == expected_setting(lines, "QRDDIR=", "./", skip), "QRDDIR= differs");
  require(zel::get_main_dir() == expected_setting(lines, "MAINDIR=", "/mpx/mp001/cgi-bin/", skip), "MAINDIR= differs");
  require(zel::get_loom_dir() == expected_setting(lines, "LOOMDIR=", "/cgi-bin/", skip), "LOOMDIR= differs");
  require(zel::get_pattern_manager_page() == expected_setting(lines, "MENUDIR=", "/", skip) + "PatternManager.htm",
          "MENUDIR= differs");
  require(zel::get_pelu_dir() == expected_pelu(bytes, lines, skip), "the info file's first line differs");

  const std::string climb = expected_climb(zel_root);
  require(zel::climb_prefix(zel_root) == climb, "the climb prefix differs");
  zel::build_data_dirs();
  require(zel::data_dirs().dobby_dir == climb + data_root + "Dobby/", "the table's pattern store differs");
  require(zel::data_dirs().set_value_file_dir == climb + data_root + "SetValueFile/", "the staging path differs");
  return 0;
}
