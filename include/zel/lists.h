// Line-list files: the store's index files, one entry per line, and the two operations on them.
//
// A line is everything up to an LF; one CR right before the LF belongs to the line end, a CR
// anywhere else belongs to the line. An unended last line is a line. Entries are written with
// CR LF. Lines are compared whole, byte for byte, whatever their length.
#pragma once

#include <filesystem>
#include <string_view>

namespace zel {

// 1 when some line of the file equals `text`, −1 otherwise, also when the file cannot be opened
// or read. A text holding an LF is never found. Reads in fixed blocks and stops at the first
// match, so its memory does not grow with the file.
[[nodiscard]] int file_has_line(const std::filesystem::path& path, std::string_view text);

// Makes `text` a line of the file: appends it with CR LF unless it is already a line, creating the
// file when it does not exist. An unended last line is ended first, so entries never merge. The
// test and the append run under an exclusive flock on the file, and the file is flushed to disk
// before the lock is released (its directory too when the file was empty, as a file just created
// is), so concurrent callers never add a line twice.
// Returns true when the text stands in the file afterwards (found or appended); false when it
// could not (errno tells why). A text holding CR or LF is never written: false with EINVAL.
// A failed write leaves the file as it was.
bool append_line_if_absent(const std::filesystem::path& path, std::string_view text);

}  // namespace zel
