// Whole-line search through a fixed window: memmem finds the text, the bytes around it decide.
#include "lists/line_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace zel::detail {
namespace {

constexpr std::size_t block_size = 128 * 1024;

enum class Verdict { line, not_line, need_more };

// Is the text found at `at` a whole line? The window is `data[0, size)`; `eof` says whether the
// file ends there. A line starts after an LF or at the file's start and ends at an LF, a CR LF,
// or the end of the file; a CR before the end of the file without an LF is part of the line.
Verdict judge(const char* data, std::size_t size, std::size_t at, std::size_t length, bool at_file_start,
              bool eof) {
  if (!(at == 0 ? at_file_start : data[at - 1] == '\n')) return Verdict::not_line;
  const std::size_t end = at + length;
  if (end == size) return eof ? Verdict::line : Verdict::need_more;
  if (data[end] == '\n') return Verdict::line;
  if (data[end] != '\r') return Verdict::not_line;
  if (end + 1 == size) return eof ? Verdict::not_line : Verdict::need_more;
  return data[end + 1] == '\n' ? Verdict::line : Verdict::not_line;
}

// Fills `buffer[filled, capacity)` from the file until it is full or the file ends.
bool fill(int fd, char* buffer, std::size_t capacity, std::size_t& filled, bool& eof, int& error) {
  while (filled < capacity) {
    const ssize_t got = ::read(fd, buffer + filled, capacity - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    if (got == 0) {
      eof = true;
      break;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

// Empty text: only a line's start can begin an empty line, so step from LF to LF.
Verdict find_empty_line(const char* data, std::size_t size, std::size_t from, bool at_file_start, bool eof) {
  for (std::size_t at = from; at < size; ++at) {
    const auto verdict = judge(data, size, at, 0, at_file_start, eof);
    if (verdict != Verdict::not_line) return verdict;
    const void* lf = std::memchr(data + at, '\n', size - at);
    if (lf == nullptr) break;
    at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
  }
  return eof ? Verdict::not_line : Verdict::need_more;
}

}  // namespace

LineScan scan_for_line(int fd, std::string_view text) {
  LineScan scan;
  const std::size_t length = text.size();
  // Bytes kept from one window to the next: the byte before a candidate, the text, and CR LF.
  const std::size_t overlap = length + 2;
  const std::size_t capacity = std::max(block_size, 2 * (overlap + 1));
  const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  char* const data = buffer.get();

  std::size_t filled = 0;
  std::size_t from = 0;  // first candidate position not yet decided
  bool at_file_start = true;
  bool eof = false;
  for (;;) {
    const std::size_t before = filled;
    if (!fill(fd, data, capacity, filled, eof, scan.error)) return scan;
    scan.size += static_cast<off_t>(filled - before);

    if (length == 0) {
      if (find_empty_line(data, filled, from, at_file_start, eof) == Verdict::line) {
        scan.found = true;
        return scan;
      }
    } else {
      std::size_t at = from;
      while (at + length <= filled) {
        const void* hit = ::memmem(data + at, filled - at, text.data(), length);
        if (hit == nullptr) break;
        at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
        const auto verdict = judge(data, filled, at, length, at_file_start, eof);
        if (verdict == Verdict::line) {
          scan.found = true;
          return scan;
        }
        if (verdict == Verdict::need_more) break;
        ++at;
      }
    }
    if (eof) {
      scan.ends_open = filled > 0 && data[filled - 1] != '\n';
      return scan;
    }
    // The window is full. Every candidate before its last `overlap` bytes is decided; keep those
    // bytes, whose first is only the byte before the next candidate.
    std::memmove(data, data + filled - overlap, overlap);
    filled = overlap;
    from = 1;
    at_file_start = false;
  }
}

}  // namespace zel::detail
