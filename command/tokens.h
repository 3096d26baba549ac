// The four command-line tokens of a registration.
#pragma once

#include <string>
#include <string_view>

namespace zel {

struct Tokens {
  std::string_view file_name;
  std::string_view group;
  std::string_view pattern;
  std::string_view comment;
};

struct TokenResult {
  Tokens tokens;
  std::string error;  // empty when the four tokens were read
};

// Reads the values from argument positions 0 to 3, where the site puts them (the file-name token
// stands in argv[0]); or from 1 to 4 when argv[1] begins with "filename_arg=", as a person types
// them. Each value is its token less the first N characters, N being its key's length; the key
// text itself is not compared. Tokens after the fourth are ignored. Fails with a message when
// there are fewer than four tokens or a token is shorter than its key.
TokenResult read_tokens(int argc, const char* const* argv);

}  // namespace zel
