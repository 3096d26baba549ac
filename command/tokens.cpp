// Command-line tokens: key lengths, positions, and the two ways of starting the command.
#include "command/tokens.h"

#include <array>
#include <cstring>

namespace zel {

TokenResult read_tokens(int argc, const char* const* argv) {
  static constexpr std::array<std::string_view, 4> keys{"filename_arg=", "group_arg=", "pattern_arg=", "comment_arg="};
  TokenResult result;
  if (argc < 0 || argv == nullptr) argc = 0;
  const bool typed = argc >= 2 && std::string_view(argv[1]).starts_with(keys[0]);
  const int first = typed ? 1 : 0;
  const int available = argc - first;
  if (available < 4) {
    result.error = "expected 4 tokens (filename_arg= group_arg= pattern_arg= comment_arg=), got " +
                   std::to_string(available < 0 ? 0 : available);
    return result;
  }
  std::array<std::string_view, 4> values;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view token = argv[first + static_cast<int>(i)];
    if (token.size() < keys[i].size()) {
      result.error = "token '" + std::string(token) + "' is shorter than its key '" + std::string(keys[i]) + "'";
      return result;
    }
    values[i] = token.substr(keys[i].size());
  }
  result.tokens = Tokens{values[0], values[1], values[2], values[3]};
  return result;
}

}  // namespace zel
