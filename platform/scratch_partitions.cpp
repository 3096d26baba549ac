// Partitions of a scratch file: each buffered, written out in chunks whose places are kept.
#include "platform/scratch_partitions.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/system_calls.h"

namespace zel::platform {
namespace {

constexpr std::size_t all_buffers = std::size_t{4} << 20;

// Each record as its length (4 bytes, in the machine's order: the file never leaves the process)
// and its bytes.
constexpr std::size_t length_bytes = sizeof(std::uint32_t);

// A chunk's head: the offset of the partition's chunk before it, and its own size.
constexpr std::size_t chunk_head = sizeof(std::int64_t) + sizeof(std::uint64_t);

}  // namespace

ScratchPartitions::ScratchPartitions(std::size_t count)
    : file_(open_scratch_file()),
      chunk_bytes_(std::clamp<std::size_t>(all_buffers / std::max<std::size_t>(count, 1), 1024, 65536)),
      buffers_(std::max<std::size_t>(count, 1)),
      last_chunk_(std::max<std::size_t>(count, 1), -1) {}

bool ScratchPartitions::write_out(std::size_t partition) {
  std::string& buffer = buffers_[partition];
  if (buffer.size() == chunk_head) return true;
  const auto size = static_cast<std::uint64_t>(buffer.size());
  std::memcpy(buffer.data(), &last_chunk_[partition], sizeof(std::int64_t));
  std::memcpy(buffer.data() + sizeof(std::int64_t), &size, sizeof size);
  if (set_file_position(file_.get(), end_) != 0 || write_all(file_.get(), buffer.data(), buffer.size()) != 0) {
    return false;
  }
  last_chunk_[partition] = end_;
  end_ += static_cast<std::int64_t>(buffer.size());
  buffer.resize(chunk_head);
  return true;
}

bool ScratchPartitions::add(std::size_t partition, std::string_view record) {
  if (!file_.valid()) return false;
  std::string& buffer = buffers_[partition];
  if (buffer.empty()) {
    buffer.reserve(chunk_bytes_);  // once: a chunk never grows past it but for one record bigger than a chunk
    buffer.resize(chunk_head);
  }
  if (buffer.size() > chunk_head && buffer.size() + length_bytes + record.size() > chunk_bytes_ &&
      !write_out(partition)) {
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
  // Reads `size` bytes at `offset` into `chunk`; false with errno.
  const auto read_chunk = [&](std::int64_t offset, std::size_t size) {
    chunk.resize(size);
    for (std::size_t got = 0; got < size;) {
      const std::ptrdiff_t read =
          read_at(file_.get(), chunk.data() + got, size - got, offset + static_cast<std::int64_t>(got));
      if (read < 0) return false;
      if (read == 0) {
        errno = EIO;  // the scratch file is shorter than what was written to it
        return false;
      }
      got += static_cast<std::size_t>(read);
    }
    return true;
  };
  // The chain from the last chunk back to the first: the places of one partition's chunks only.
  std::vector<std::int64_t> chunks;
  for (std::int64_t at = last_chunk_[partition]; at >= 0;) {
    chunks.push_back(at);
    if (!read_chunk(at, chunk_head)) return false;
    std::memcpy(&at, chunk.data(), sizeof at);
  }
  const auto visit_all = [&](std::string_view bytes) {
    bytes.remove_prefix(std::min(bytes.size(), chunk_head));
    while (bytes.size() >= length_bytes) {
      std::uint32_t length = 0;
      std::memcpy(&length, bytes.data(), length_bytes);
      visit(bytes.substr(length_bytes, length));
      bytes.remove_prefix(length_bytes + length);
    }
  };
  for (auto at = chunks.rbegin(); at != chunks.rend(); ++at) {
    std::uint64_t size = 0;
    if (!read_chunk(*at, chunk_head)) return false;
    std::memcpy(&size, chunk.data() + sizeof(std::int64_t), sizeof size);
    if (!read_chunk(*at, static_cast<std::size_t>(size))) return false;
    visit_all(chunk);
  }
  visit_all(buffers_[partition]);  // what is not written out yet
  return true;
}

}  // namespace zel::platform
