// Reads a small text file line by line, each line whole, for the settings and info files.
#pragma once

#include <functional>
#include <string_view>

namespace zel::detail {

// Calls `on_line` with each line of the file at `path`, without its line end (LF, or CR LF; a
// CR anywhere else stays), until it returns false or the file ends. An unended last line is a
// line. Returns false when the file cannot be opened or read (lines seen so far were delivered).
bool for_each_line(const char* path, const std::function<bool(std::string_view)>& on_line);

}  // namespace zel::detail
