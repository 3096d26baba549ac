// Records dealt into partitions of one unnamed scratch file, each read back on its own: what lets
// one pass over a big file be judged a partition at a time, in bounded memory and linear time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_descriptor.h"

namespace zel::platform {

class ScratchPartitions {
 public:
  // `count` partitions (at least 1), whose write buffers together take at most about 4 MiB (at
  // least 1 KiB each); what is kept in memory of what was written out is 8 bytes a partition.
  explicit ScratchPartitions(std::size_t count);

  // Whether the scratch file could be had (else every call fails with errno).
  [[nodiscard]] bool valid() const noexcept { return file_.valid(); }

  // Adds `record` to partition `partition`. False with errno when it cannot be written.
  bool add(std::size_t partition, std::string_view record);

  // Gives each record of `partition`, in the order added (valid only during the call). False with
  // errno when the scratch file cannot be read.
  bool for_each(std::size_t partition, const std::function<void(std::string_view)>& visit);

 private:
  bool write_out(std::size_t partition);

  FileDescriptor file_;
  std::size_t chunk_bytes_;
  std::int64_t end_ = 0;
  std::vector<std::string> buffers_;
  // Each partition's chunks on the file form a chain from its last: each begins with the offset of
  // the one before (−1 for the first) and its size, so that memory does not grow with the file.
  std::vector<std::int64_t> last_chunk_;
};

}  // namespace zel::platform
