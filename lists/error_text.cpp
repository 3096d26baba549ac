// The reason texts of the list operations' errno values.
#include "platform/system_calls.h"
#include "zel/lists.h"

namespace zel {

// The values are the seam's own, with their texts there (ZEL_PRIVATE_ERRORS).
static_assert(error_not_regular_file == platform::error_not_regular_file);
static_assert(error_repair_interrupted == platform::error_repair_interrupted);
static_assert(error_symbolic_link == platform::error_symbolic_link);
static_assert(error_utf16_list == platform::error_utf16_list);

std::string error_text(int error) { return platform::error_text(error); }

}  // namespace zel
