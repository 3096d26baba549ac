// The site's registration lock: the store root directory's own lock, through the seam.
#include <algorithm>
#include <cerrno>
#include <utility>

#include "platform/system_calls.h"
#include "zel/paths.h"
#include "zel/registration.h"

namespace zel {

RegistrationLock::RegistrationLock(RegistrationLock&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), error_(std::move(other.error_)) {}

RegistrationLock& RegistrationLock::operator=(RegistrationLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, -1);
    error_ = std::move(other.error_);
  }
  return *this;
}

RegistrationLock::~RegistrationLock() { release(); }

void RegistrationLock::release() noexcept { platform::unlock_site(std::exchange(handle_, -1)); }

RegistrationLock lock_registrations(std::chrono::milliseconds wait) {
  const std::string store = get_relative_data_path();
  const auto wait_ms = static_cast<unsigned>(std::clamp<std::chrono::milliseconds::rep>(wait.count(), 0, 0x7FFFFFFF));
  RegistrationLock lock;
  lock.handle_ = platform::lock_site(store.c_str(), wait_ms);
  if (lock.handle_ == -1) {
    const int error = errno;
    lock.error_ =
        error == ETIMEDOUT
            ? "the registration lock of the store '" + store + "' stayed taken for " + std::to_string(wait_ms) + " ms"
            : "cannot take the registration lock of the store '" + store + "': " + platform::error_text(error);
  }
  return lock;
}

}  // namespace zel
