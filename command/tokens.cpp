// Command-line tokens: their keys, their positions, and the two ways of starting the command.
#include "command/tokens.h"

#include <array>

#include "store/refusals.h"
#include "zel/store.h"

namespace zel {

TokenResult read_tokens(int argc, const char* const* argv, const std::string* unheld) {
  constexpr const auto& keys = store::token_keys;
  TokenResult result;
  if (argc < 0 || argv == nullptr) argc = 0;
  const bool site = argc >= 1 && argv[0] != nullptr && std::string_view(argv[0]).starts_with(keys[0]);
  const int first = site || argc == 0 ? 0 : 1;
  // A site's call whose position 0 holds another token: the tokens are out of order, not short.
  if (!site && argc >= 1 && argv[0] != nullptr) {
    const std::string_view zero = argv[0];
    for (std::size_t k = 1; k < keys.size(); ++k) {
      if (zero.starts_with(keys[k])) {
        result.error = "token 0 is " + store::quoted(zero) + "; expected '" + std::string(keys[0]) + "...'";
        return result;
      }
    }
  }
  if (const int given = argc - first; given < 4) {
    result.error =
        "expected 4 tokens (filename_arg= group_arg= pattern_arg= comment_arg=), got " + std::to_string(given);
    return result;
  }
  std::array<std::string_view, 4> values;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::string_view token = argv[first + static_cast<int>(i)];
    if (!token.starts_with(keys[i])) {
      result.error =
          "token " + std::to_string(i) + " is " + store::quoted(token) + "; expected '" + std::string(keys[i]) + "...'";
      return result;
    }
    values[i] = token.substr(keys[i].size());
    if (unheld != nullptr && result.refusal.empty() && !unheld[first + static_cast<int>(i)].empty()) {
      result.refusal = store::refusal_text(store::Refusal::unheld_token,
                                           {std::to_string(i), keys[i], unheld[first + static_cast<int>(i)]});
    }
  }
  result.tokens = Tokens{values[0], values[1], values[2], values[3], {}};
  constexpr std::string_view upload_key = store::upload_token_key;
  if (argc - first > 4 && argv[first + 4] != nullptr && std::string_view(argv[first + 4]).starts_with(upload_key)) {
    result.tokens.upload = std::string_view(argv[first + 4]).substr(upload_key.size());
  }
  return result;
}

}  // namespace zel
