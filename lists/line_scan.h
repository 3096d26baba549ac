// The scan behind both list operations: is a text a whole line of an open file?
#pragma once

#include <sys/types.h>

#include <string_view>

namespace zel::detail {

struct LineScan {
  bool found = false;      // some line equals the text (the scan stopped there)
  int error = 0;           // errno of a failed read; 0 when the file was read
  off_t size = 0;          // bytes read; the file's size when the scan reached its end
  bool ends_open = false;  // at the end: the file is not empty and its last byte is not LF
};

// Reads `fd` from its current position to the end, in fixed blocks, looking for a line equal to
// `text` (which must hold no LF). Memory is one block, whatever the file's size.
LineScan scan_for_line(int fd, std::string_view text);

}  // namespace zel::detail
