// The command's messages: one line each on standard error, under the program's name.
#pragma once

#include <initializer_list>
#include <string_view>

namespace zel {

inline constexpr std::string_view program_name = "dobby-register";

// Writes "dobby-register: ", the pieces end to end, and LF to standard error, in one write.
void report(std::initializer_list<std::string_view> pieces);

}  // namespace zel
