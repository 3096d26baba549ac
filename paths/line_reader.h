// Reads a small text file line by line, each line whole up to a bound, for the settings and info files.
#pragma once

#include <functional>
#include <string_view>

namespace zel::detail {

// Calls `on_line(line, too_long)` with each line of the regular file at `path`, without its line
// end (LF, or CR LF; a CR anywhere else stays), until it returns false or the file ends. An
// unended last line is a line. A line longer than max_settings_line bytes is passed as "" with
// `too_long` set: no more than that bound is ever held. Returns false when the file cannot be
// opened or read, or is no regular file (lines seen so far were delivered); the open never blocks.
bool for_each_line(const char* path, const std::function<bool(std::string_view line, bool too_long)>& on_line);

}  // namespace zel::detail
