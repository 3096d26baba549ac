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
  // The staged upload the run is to file, as a page that staged it names it (a fifth token
  // "upload_arg=IDENTITY", platform::file_identity); empty when none is given.
  std::string_view upload;
};

struct TokenResult {
  Tokens tokens;
  std::string error;    // empty when the four tokens were read
  std::string refusal;  // empty, or the refusal of a token whose value is not the one its caller passed
};

// Reads the four tokens "filename_arg=FILE", "group_arg=GROUP", "pattern_arg=PATTERN" and
// "comment_arg=COMMENT", in this order: from argument positions 0 to 3 when argv[0] begins with
// "filename_arg=", where the site puts them; otherwise from 1 to 4, after the program's name, as
// a person types them. Each token must begin with its own key, compared byte for byte; its value
// is the rest. A fifth token that begins with "upload_arg=" names the upload (Tokens::upload);
// other tokens after the fourth are ignored. Fails with a message naming the first wrong token
// (numbered 0 to 3; position 0 when it holds another token's key) or the count of tokens given.
// `unheld`, when given, holds argc reasons as platform::command_tokens gives them: the first of
// the four tokens with one is refused by its number.
TokenResult read_tokens(int argc, const char* const* argv, const std::string* unheld = nullptr);

}  // namespace zel
