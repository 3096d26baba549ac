// file_has_line and append_line_if_absent on arbitrary list content and texts: the presence test
// follows the line rule, and an append keeps what stood before as a prefix, adding at most one
// line end and the text once.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/models.h"
#include "fuzz/scratch_dir.h"
#include "zel/lists.h"

namespace {

std::string list_path;

std::string read_file() {
  std::ifstream in(list_path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  list_path = zel::fuzz::make_scratch_dir() + "/list";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zel::fuzz::require;
  FuzzedDataProvider input(data, size);
  const std::string text = input.ConsumeRandomLengthString(512);
  const std::string before = input.ConsumeRemainingBytesAsString();
  {
    std::ofstream out(list_path, std::ios::binary | std::ios::trunc);
    out.write(before.data(), static_cast<std::streamsize>(before.size()));
  }
  const std::vector<std::string> lines = zel::fuzz::lines_of(before);
  const bool present =
      text.find('\n') == std::string::npos && std::find(lines.begin(), lines.end(), text) != lines.end();
  require(zel::file_has_line(list_path, text) == (present ? 1 : -1), "file_has_line differs from the line rule");

  const bool appended = zel::append_line_if_absent(list_path, text);
  const std::string after = read_file();
  if (text.find_first_of("\r\n") != std::string::npos) {
    require(!appended && errno == EINVAL, "a text with a line end is not refused");
    require(after == before, "a refused text changed the file");
    return 0;
  }
  // A UTF-16 list (its mark, then a NUL byte soon after) takes no line of ours.
  if (zel::begins_as_utf16(before)) {
    require(!appended && errno == zel::error_utf16_list, "a UTF-16 list is not refused");
    require(after == before, "a refused UTF-16 list changed");
    return 0;
  }
  require(appended, "append_line_if_absent failed on a writable file");
  require(zel::file_has_line(list_path, text) == 1, "the text is not a line after the append");
  if (present) {
    require(after == before, "a present line changed the file");
  } else {
    const bool ends_open = !before.empty() && before.back() != '\n';
    require(after == before + (ends_open ? "\r\n" : "") + text + "\r\n", "the append is not the one line");
  }
  // A second append finds the line and leaves the file alone; unless the first made the list
  // begin as UTF-16 (an empty list, and a text that begins with the mark and holds a NUL byte).
  const bool second = zel::append_line_if_absent(list_path, text);
  require(second || (zel::begins_as_utf16(after) && errno == zel::error_utf16_list), "the second append failed");
  require(read_file() == after, "the text was added twice");
  return 0;
}
