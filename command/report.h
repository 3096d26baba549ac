// The command's messages: one line each on standard error, under the program's name.
#pragma once

#include <initializer_list>
#include <string_view>

#include "program/manners.h"
#include "store/refusals.h"

namespace zel {

inline constexpr std::string_view program_name = "dobby-register";

// "dobby-register: " and the pieces, one line on standard error (program::report).
inline void report(std::initializer_list<std::string_view> pieces) { program::report(program_name, pieces); }

// Reports `refusal` by its id, the details filling its words (store/refusals.h): true, for `refused`.
inline bool refuse(store::Refusal refusal, std::initializer_list<std::string_view> details) {
  report({store::refusal_text(refusal, details)});
  return true;
}

}  // namespace zel
