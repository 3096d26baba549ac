// The settings readers, the info file and the data directory table on arbitrary file content:
// each value is the rest of the first line that begins with its key (after a byte-order mark on the
// first), or the default; a line over the bound is no key line.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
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
std::string_view text_of(const std::vector<std::string>& lines, std::size_t k) {
  std::string_view text = lines[k];
  if (k == 0 && text.starts_with(zel::utf8_byte_order_mark)) text.remove_prefix(zel::utf8_byte_order_mark.size());
  return text;
}

std::string expected_setting(const std::vector<std::string>& lines, std::string_view key, std::string_view fallback) {
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view text = text_of(lines, k);
    if (lines[k].size() <= zel::max_settings_line && text.starts_with(key)) return std::string(text.substr(key.size()));
  }
  return std::string(fallback);
}

// The info file's first line; the default for an empty file, a first line over the bound, and a
// byte-order mark alone.
std::string expected_pelu(std::string_view bytes, const std::vector<std::string>& lines) {
  if (lines.empty() || lines.front().size() > zel::max_settings_line) return "/pelu/";
  const std::string_view text = text_of(lines, 0);
  if (text.empty() && bytes == zel::utf8_byte_order_mark) return "/pelu/";
  return std::string(text);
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
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  write_file(zel::settings_file_path, bytes);
  write_file(zel::info_file_path, bytes);
  const std::vector<std::string> lines = zel::fuzz::lines_of(bytes);

  const std::string zel_root = expected_setting(lines, "ZEL=", "/zel/");
  const std::string data_root = expected_setting(lines, "ZELDATA=", "/zeldata/");
  require(zel::get_zel_root() == zel_root, "ZEL= differs");
  require(zel::get_data_root() == data_root, "ZELDATA= differs");
  require(zel::get_qrd_dir() == expected_setting(lines, "QRDDIR=", "./"), "QRDDIR= differs");
  require(zel::get_main_dir() == expected_setting(lines, "MAINDIR=", "/mpx/mp001/cgi-bin/"), "MAINDIR= differs");
  require(zel::get_loom_dir() == expected_setting(lines, "LOOMDIR=", "/cgi-bin/"), "LOOMDIR= differs");
  require(zel::get_pattern_manager_page() == expected_setting(lines, "MENUDIR=", "/") + "PatternManager.htm",
          "MENUDIR= differs");
  require(zel::get_pelu_dir() == expected_pelu(bytes, lines), "the info file's first line differs");

  const std::string climb = expected_climb(zel_root);
  require(zel::climb_prefix(zel_root) == climb, "the climb prefix differs");
  zel::build_data_dirs();
  require(zel::data_dirs().dobby_dir == climb + data_root + "Dobby/", "the table's pattern store differs");
  require(zel::data_dirs().set_value_file_dir == climb + data_root + "SetValueFile/", "the staging path differs");
  return 0;
}
