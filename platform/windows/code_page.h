// The store's encoding on Windows, the active code page: text converted to it from UTF-16 exactly
// or not at all, and the characters that a name in it is made of.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace zel::platform {

// `wide` in the active code page, character for character: true; or false, with the first
// character the code page cannot hold (a code point; a lone surrogate as itself) in `unheld`,
// where Windows would put a look-alike ("best fit": U+0141 as 'L', U+FF02 as '"') in its place;
// `bytes` then hold the code page's default character there instead, to be refused, never used.
bool exact_narrow(std::wstring_view wide, std::string& bytes, std::uint32_t& unheld);

// The bytes, read in the active code page, as UTF-16 characters; "" for no bytes.
std::wstring wide_text(std::string_view bytes);

}  // namespace zel::platform
