// The scan behind both list operations: is a text a whole line of an open file?
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zel::detail {

struct LineScan {
  bool found = false;      // some line equals the text (the scan stopped there)
  int error = 0;           // errno of a failed read; 0 when the file was read
  std::int64_t size = 0;   // bytes read; the file's size when the scan reached its end
  bool ends_open = false;  // at the end: the file is not empty and its last byte is not LF
  bool utf16 = false;      // the bytes the scan began with are UTF-16 text (begins_as_utf16)
};

// How a scan reads. The defaults are what the lists use; a check may shrink them to put block
// and split boundaries where it wants them.
struct ScanTuning {
  std::size_t block = 128 * 1024;             // one read; small enough to stay in a core's L2 cache
  std::size_t part_block = 64 * 1024;         // one read of a part, so that many parts stay small
  std::size_t split_bytes = 2 * 1024 * 1024;  // a regular file is split into parts of at least this
  unsigned max_parts = 0;                     // parts read at once; 0: one per core, at most 8
  bool vector_filter = true;                  // the AVX2 filter where the processor has it; else memmem
};

// Reads `fd` from its current position to the end, in fixed blocks, looking for a line equal to
// `text` (which must hold no LF). Memory is one block, and one per part (at most 640 KiB in all
// with the default tuning), whatever the file's size. A big regular file is split: its parts up
// to the size it had at the start are read with pread() by a few threads at once, and the rest
// is read to its real end as a small file is. A file that shrinks meanwhile reads as shorter;
// nothing is mapped, so nothing can fault.
LineScan scan_for_line(int fd, std::string_view text, const ScanTuning& tuning = {});

}  // namespace zel::detail
