// The line reader over a file already open, for the list operations that open their files
// relative to a directory.
#pragma once

#include <functional>

#include "zel/lists.h"

namespace zel::detail {

// for_each_line's reading of the open regular file `fd`, from its file position to its end (the
// outcome is read or failed).
LinesRead for_each_line_of(int fd, const std::function<bool(const Line&)>& on_line, const LineLimits& limits = {});

}  // namespace zel::detail
