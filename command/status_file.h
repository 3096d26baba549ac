// The status file in the working directory, through which the caller follows a run.
#pragma once

#include "zel/store.h"

namespace zel {

// The status file's name as a path in the working directory (store::status_file_name).
inline constexpr const char* status_file_path = "TimeExec.dat";
static_assert(store::status_file_name == status_file_path);

// Replaces the status file's content with `value` and CR LF, never leaving it empty on the way,
// under an exclusive lock so that concurrent runs never tear its line. False (errno set) when it
// cannot be opened, locked, written or closed, or is no regular file (a FIFO or a device is never
// opened in a way that blocks): a status file that cannot be written counts as one that cannot be
// opened, and keeps the line it held.
[[nodiscard]] bool write_status(int value) noexcept;

}  // namespace zel
