// The status file in the working directory, through which the caller follows a run.
#pragma once

namespace zel {

inline constexpr const char* status_file_path = "TimeExec.dat";

// Replaces the status file's content with `value` and CR LF, never leaving it empty on the way.
// False (errno set) when it cannot be opened, written or closed: a status file that cannot be
// written counts as one that cannot be opened, and keeps the line it held.
[[nodiscard]] bool write_status(int value) noexcept;

}  // namespace zel
