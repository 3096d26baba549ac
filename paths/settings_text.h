// The settings and info files' text as their readers take it: as it stands (a UTF-8 byte-order
// mark skipped), or UTF-16 as Windows tools save it "as Unicode", converted to the names' encoding.
#pragma once

#include <functional>
#include <string>

#include "zel/lists.h"

namespace zel::detail {

// The most bytes of a UTF-16 settings or info file read; a larger one cannot be read as settings.
inline constexpr std::size_t max_utf16_settings = 1024 * 1024;

// Calls `on_line` with each line of the settings or info file at `path`, as for_each_line gives
// them (lines over max_settings_line cut), the first without a UTF-8 byte-order mark; until it
// returns false. A file whose first two bytes are a UTF-16 byte-order mark (FF FE: little-endian,
// FE FF: big-endian) is read as UTF-16 and its lines given in the encoding of the system's names
// (platform::text_from_utf16). A missing file gives no line and no fault.
// Returns "" or why the file cannot be read as settings: something other than a regular file
// stands at `path` ("is not a regular file"), it cannot be opened or read ("cannot be read: " and
// the reason), or it is UTF-16 cut in half a character, over max_utf16_settings, or holding a
// character the names' encoding cannot hold, named ("holds U+0141, which code page 1252 cannot
// hold"). A file that cannot be opened, or UTF-16 that cannot be read, gives no line.
std::string for_each_settings_line(const char* path, const std::function<bool(const Line&)>& on_line);

}  // namespace zel::detail
