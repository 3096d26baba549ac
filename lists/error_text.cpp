// The reason texts of the list operations' errno values.
#include "platform/system_calls.h"
#include "zel/lists.h"

namespace zel {

static_assert(error_not_regular_file == platform::error_not_regular_file);
static_assert(error_symbolic_link == platform::error_symbolic_link);

std::string error_text(int error) {
  if (error == error_repair_interrupted)
    return "a repair of the list was cut short ('dobby-check --repair' finishes it)";
  if (error == error_utf16_list) return "the list is UTF-16 text, which no line is added to ('dobby-check' reports it)";
  return platform::error_text(error);
}

}  // namespace zel
