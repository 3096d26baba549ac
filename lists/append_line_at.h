// Append-if-absent on a list named in a directory opened where it stands: the registration's road
// to its three lists, which looks none of their directories up by name again.
#pragma once

#include <string_view>

namespace zel::detail {

// append_line_if_absent (zel/lists.h) for the list `name` of the open directory `dir`
// (platform::open_directory, or platform::working_directory to take `name` as a path), with the
// same contract: its journal is looked for in the same directory, and a list created there is made
// durable by flushing that directory.
bool append_line_if_absent_at(int dir, std::string_view name, std::string_view text);

}  // namespace zel::detail
