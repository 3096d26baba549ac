// The process on Windows: its tokens from the narrow command line, its standard streams, its console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/system_calls.h"
#include "platform/windows/handles.h"

namespace zel::platform {

std::vector<const char*> command_tokens(int /*argc*/, const char* const* /*argv*/) {
  static std::vector<std::string> kept;  // the tokens' bytes, for as long as the program runs
  kept.clear();
  const char* next = ::GetCommandLineA();
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // Position 0: the program-name rule, quotes taken away, nothing escaped.
  std::string first;
  if (*next == '"') {
    for (++next; *next != '\0' && *next != '"'; ++next) first += *next;
    if (*next == '"') ++next;
  } else {
    for (; *next != '\0' && !blank(*next); ++next) first += *next;
  }
  kept.push_back(std::move(first));
  for (;;) {
    while (blank(*next)) ++next;
    if (*next == '\0') break;
    std::string token;
    bool quoted = false;
    for (; *next != '\0' && (quoted || !blank(*next)); ++next) {
      std::size_t backslashes = 0;
      while (*next == '\\') {
        ++backslashes;
        ++next;
      }
      if (*next == '"') {
        // 2n backslashes and a quote: n backslashes, and the quote groups; 2n + 1: n and a quote.
        token.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          token += '"';
        } else if (quoted && next[1] == '"') {
          token += '"';  // "" inside quotes is one quote
          ++next;
        } else {
          quoted = !quoted;
        }
      } else {
        token.append(backslashes, '\\');
        if (*next == '\0' || (!quoted && blank(*next))) break;
        token += *next;
      }
    }
    kept.push_back(std::move(token));
  }
  std::vector<const char*> tokens;
  for (const std::string& token : kept) tokens.push_back(token.c_str());
  tokens.push_back(nullptr);
  return tokens;
}

void binary_standard_streams() noexcept {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

bool is_terminal(int fd) noexcept {
  DWORD mode = 0;
  const HANDLE handle = fd == 2   ? ::GetStdHandle(STD_ERROR_HANDLE)
                        : fd == 1 ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                                  : handle_of(fd);
  return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace zel::platform
