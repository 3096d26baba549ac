// Partitions of a scratch file: each buffered, written out in chunks whose places are kept.
#include "platform/scratch_partitions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/system_calls.h"

namespace zel::platform {
namespace {

constexpr std::size_t all_buffers = std::size_t{4} << 20;

// Each record as its length (4 bytes, in the machine's order: the file never leaves the process)
// and its bytes.
constexpr std::size_t length_bytes = sizeof(std::uint32_t);

}  // namespace

ScratchPartitions::ScratchPartitions(std::size_t count)
    : file_(open_scratch_file()),
      chunk_bytes_(std::clamp<std::size_t>(all_buffers / std::max<std::size_t>(count, 1), 4096, 65536)),
      buffers_(std::max<std::size_t>(count, 1)),
      chunks_(std::max<std::size_t>(count, 1)) {}

bool ScratchPartitions::write_out(std::size_t partition) {
  std::string& buffer = buffers_[partition];
  if (buffer.empty()) return true;
  if (set_file_position(file_.get(), end_) != 0 || write_all(file_.get(), buffer.data(), buffer.size()) != 0) {
    return false;
  }
  chunks_[partition].push_back({end_, buffer.size()});
  end_ += static_cast<std::int64_t>(buffer.size());
  buffer.clear();
  return true;
}

bool ScratchPartitions::add(std::size_t partition, std::string_view record) {
  if (!file_.valid()) return false;
  std::string& buffer = buffers_[partition];
  if (!buffer.empty() && buffer.size() + length_bytes + record.size() > chunk_bytes_ && !write_out(partition)) {
    return false;
  }
  const auto length = static_cast<std::uint32_t>(record.size());
  char prefix[length_bytes];
  std::memcpy(prefix, &length, length_bytes);
  buffer.append(prefix, length_bytes).append(record);
  return true;
}

bool ScratchPartitions::for_each(std::size_t partition, const std::function<void(std::string_view)>& visit) {
  if (!file_.valid()) return false;
  std::string chunk;
  const auto visit_all = [&](std::string_view bytes) {
    while (bytes.size() >= length_bytes) {
      std::uint32_t length = 0;
      std::memcpy(&length, bytes.data(), length_bytes);
      visit(bytes.substr(length_bytes, length));
      bytes.remove_prefix(length_bytes + length);
    }
  };
  for (const Chunk& at : chunks_[partition]) {
    chunk.resize(at.size);
    std::size_t got = 0;
    while (got < at.size) {
      const std::ptrdiff_t read =
          read_at(file_.get(), chunk.data() + got, at.size - got, at.offset + static_cast<std::int64_t>(got));
      if (read < 0) return false;
      if (read == 0) {
        errno = EIO;  // the scratch file is shorter than what was written to it
        return false;
      }
      got += static_cast<std::size_t>(read);
    }
    visit_all(chunk);
  }
  visit_all(buffers_[partition]);  // what is not written out yet
  return true;
}

}  // namespace zel::platform
