// The process on Windows: its tokens from the wide command line, its standard streams, its console.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "platform/windows/code_page.h"
#include "platform/windows/handles.h"

namespace zel::platform {

namespace {

constexpr bool blank(wchar_t c) noexcept { return c == L' ' || c == L'\t'; }

// The command line split as the C runtime splits it into argv.
std::vector<std::wstring> split_command_line(const wchar_t* next) {
  std::vector<std::wstring> tokens;
  // Position 0: the program-name rule, quotes taken away, nothing escaped.
  std::wstring first;
  if (*next == L'"') {
    for (++next; *next != L'\0' && *next != L'"'; ++next) first += *next;
    if (*next == L'"') ++next;
  } else {
    for (; *next != L'\0' && !blank(*next); ++next) first += *next;
  }
  tokens.push_back(std::move(first));
  for (;;) {
    while (blank(*next)) ++next;
    if (*next == L'\0') break;
    std::wstring token;
    bool quoted = false;
    for (; *next != L'\0' && (quoted || !blank(*next)); ++next) {
      std::size_t backslashes = 0;
      while (*next == L'\\') {
        ++backslashes;
        ++next;
      }
      if (*next == L'"') {
        // 2n backslashes and a quote: n backslashes, and the quote groups; 2n + 1: n and a quote.
        token.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          token += L'"';
        } else if (quoted && next[1] == L'"') {
          token += L'"';  // "" inside quotes is one quote
          ++next;
        } else {
          quoted = !quoted;
        }
      } else {
        token.append(backslashes, L'\\');
        if (*next == L'\0' || (!quoted && blank(*next))) break;
        token += *next;
      }
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace

CommandTokens command_tokens(int /*argc*/, const char* const* /*argv*/) {
  static std::vector<std::string> kept;  // the tokens' bytes, for as long as the program runs
  kept.clear();
  CommandTokens result;
  for (const std::wstring& token : split_command_line(::GetCommandLineW())) {
    std::string bytes;
    std::uint32_t unheld = 0;
    if (exact_narrow(token, bytes, unheld)) {
      result.unheld.emplace_back();
    } else {
      result.unheld.push_back("holds " + code_point_text(unheld) + ", which " + names_encoding() + " cannot hold");
    }
    kept.push_back(std::move(bytes));
  }
  for (const std::string& token : kept) result.tokens.push_back(token.c_str());
  result.tokens.push_back(nullptr);
  return result;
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
