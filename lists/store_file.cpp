// A store file opened beneath the store's root through the seam, no link followed on the way.
#include "zel/store_file.h"

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/system_calls.h"

namespace zel {

StoreFile::StoreFile(StoreFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), outcome_(other.outcome_), error_(other.error_), facts_(other.facts_) {}

StoreFile& StoreFile::operator=(StoreFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) platform::close_file(fd_);
    fd_ = std::exchange(other.fd_, -1);
    outcome_ = other.outcome_;
    error_ = other.error_;
    facts_ = other.facts_;
  }
  return *this;
}

StoreFile::~StoreFile() {
  if (fd_ >= 0) platform::close_file(fd_);
}

std::ptrdiff_t StoreFile::read(char* buffer, std::size_t size) noexcept {
  if (fd_ < 0) {
    errno = EBADF;
    return -1;
  }
  return platform::read_some(fd_, buffer, size);
}

StoreFile open_store_file(const std::filesystem::path& root, std::initializer_list<std::string_view> names) {
  StoreFile file;
  const std::string root_bytes = platform::path_bytes(root);
  const std::vector<std::string_view> components(names);
  const int fd =
      platform::open_beneath(root_bytes.empty() ? "." : root_bytes.c_str(), components.data(), components.size());
  if (fd < 0) {
    file.error_ = errno;
    file.outcome_ = file.error_ == ENOENT                             ? LinesOutcome::missing
                    : file.error_ == platform::error_symbolic_link    ? LinesOutcome::symbolic_link
                    : file.error_ == platform::error_not_regular_file ? LinesOutcome::not_regular
                                                                      : LinesOutcome::failed;
    if (file.outcome_ != LinesOutcome::failed) file.error_ = 0;
    return file;
  }
  platform::FileIdentity identity;
  if (platform::identify_file(fd, identity) != 0) {
    file.error_ = errno;
    platform::close_file(fd);
    return file;
  }
  file.fd_ = fd;
  file.outcome_ = LinesOutcome::read;
  file.facts_ = {identity.device, identity.file, identity.size, identity.modified_ns};
  return file;
}

}  // namespace zel
