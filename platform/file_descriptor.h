// An owned file descriptor of the platform seam, closed when it goes out of scope.
#pragma once

#include <utility>

#include "platform/system_calls.h"

namespace zel::platform {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) close_file(fd_);
  }

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }

  // Gives the descriptor up to the caller, who closes it.
  [[nodiscard]] int release() noexcept { return std::exchange(fd_, -1); }

  // Closes now and reports the result, which a writer must check: 0 or −1 with errno.
  int close() noexcept { return close_file(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

}  // namespace zel::platform
