// The line reader on an open file, for callers that hold the file already (under a lock).
#pragma once

#include "zel/lists.h"

namespace zel::detail {

// for_each_line() on `fd`, from its current position to its end. The outcome is read or failed.
LinesRead read_lines(int fd, const std::function<bool(const Line&)>& on_line, const LineLimits& limits = {});

}  // namespace zel::detail
