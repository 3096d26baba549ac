// The line reader: a list's lines one by one, through a fixed window, joining lines that span two.
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "lists/line_reader.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/lists.h"
#include "zel/store_file.h"

namespace zel {
namespace {

constexpr std::size_t window_size = 64 * 1024;

// The part of a line read so far that began in an earlier window.
struct Partial {
  std::string bytes;         // at most the cap and one byte more (the CR a line end may take back)
  std::uint64_t length = 0;  // the line's real length so far
  char last = 0;             // its last byte so far

  void add(std::string_view piece, std::size_t keep) {
    if (piece.empty()) return;
    if (bytes.size() < keep) bytes.append(piece.substr(0, keep - bytes.size()));
    length += piece.size();
    last = piece.back();
  }

  void clear() {
    bytes.clear();  // keeps its capacity for the next long line
    length = 0;
    last = 0;
  }
};

// The lines of `fd` from its current position to its end. The outcome is read or failed.
LinesRead read_lines(int fd, const std::function<bool(const Line&)>& on_line, const LineLimits& limits) {
  LinesRead result;
  const std::unique_ptr<char[]> window(new (std::nothrow) char[window_size]);
  if (!window) return {LinesOutcome::failed, ENOMEM, 0};
  const std::size_t cap = limits.max_length;
  // What a line keeps: everything, or the cap and the one byte a CR line end may take back.
  const std::size_t keep = cap == 0 ? std::string::npos : cap + 1;
  Partial partial;
  // Gives one line whose bytes are `kept` (all of it, or its first `keep`) and real length `length`.
  const auto give = [&](std::string_view kept, std::uint64_t length, char last, bool ended) {
    Line line;
    line.number = result.lines + 1;
    line.end = !ended ? LineEnd::none : (length > 0 && last == '\r' ? LineEnd::crlf : LineEnd::lf);
    const std::uint64_t real = line.end == LineEnd::crlf ? length - 1 : length;
    line.length = real;
    line.cut = cap != 0 && real > cap;
    line.text = kept.substr(0, line.cut ? cap : static_cast<std::size_t>(real));
    ++result.lines;
    return on_line(line);
  };
  for (;;) {
    const std::ptrdiff_t got = platform::read_some(fd, window.get(), window_size);
    if (got < 0) return {LinesOutcome::failed, errno, result.lines};
    if (got == 0) break;
    std::string_view rest(window.get(), static_cast<std::size_t>(got));
    while (!rest.empty()) {
      const void* lf = std::memchr(rest.data(), '\n', rest.size());
      if (lf == nullptr) {
        partial.add(rest, keep);
        break;
      }
      const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - rest.data());
      const std::string_view piece = rest.substr(0, at);
      rest.remove_prefix(at + 1);
      bool more = true;
      if (partial.length == 0) {
        more = give(piece, piece.size(), piece.empty() ? '\0' : piece.back(), true);
      } else {
        partial.add(piece, keep);
        more = give(partial.bytes, partial.length, partial.last, true);
        partial.clear();
      }
      if (!more) return result;
    }
  }
  if (partial.length > 0) give(partial.bytes, partial.length, partial.last, false);
  return result;
}

}  // namespace

LinesRead for_each_line(const std::filesystem::path& path, const std::function<bool(const Line&)>& on_line,
                        const LineLimits& limits) {
  const std::string bytes = platform::path_bytes(path);
  const platform::FileDescriptor file(limits.follow_link
                                          ? platform::open_regular(bytes.c_str(), platform::OpenMode::read)
                                          : platform::open_unfollowed(bytes.c_str(), platform::OpenMode::read));
  if (!file.valid()) {
    const int error = errno;
    if (error == platform::error_not_regular_file) return {LinesOutcome::not_regular, 0, 0};
    if (error == platform::error_symbolic_link) return {LinesOutcome::symbolic_link, 0, 0};
    return {error == ENOENT ? LinesOutcome::missing : LinesOutcome::failed, error, 0};
  }
  return read_lines(file.get(), on_line, limits);
}

LinesRead detail::for_each_line_of(int fd, const std::function<bool(const Line&)>& on_line, const LineLimits& limits) {
  return read_lines(fd, on_line, limits);
}

LinesRead for_each_line(StoreFile& file, const std::function<bool(const Line&)>& on_line, const LineLimits& limits) {
  if (!file.ok()) return {file.outcome(), file.error(), 0};
  return read_lines(file.fd_, on_line, limits);
}

}  // namespace zel
