// The upload on its way to SetValueFile/FileData: its own name first, flushed, then one move.
#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/system_calls.h"
#include "zel/paths.h"
#include "zel/registration.h"
#include "zel/store.h"

namespace zel {
namespace {

std::string unique_suffix() {
  std::random_device source;
  const std::uint64_t value = (std::uint64_t{source()} << 32) ^ source();
  char text[24];
  std::snprintf(text, sizeof text, ".%016llx.part", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

StagedUpload::StagedUpload(StagedUpload&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      staged_(other.staged_),
      size_(other.size_),
      path_(std::move(other.path_)),
      target_(std::move(other.target_)),
      identity_(std::move(other.identity_)),
      error_(std::move(other.error_)) {}

StagedUpload& StagedUpload::operator=(StagedUpload&& other) noexcept {
  if (this != &other) {
    discard();
    fd_ = std::exchange(other.fd_, -1);
    staged_ = other.staged_;
    size_ = other.size_;
    path_ = std::move(other.path_);
    target_ = std::move(other.target_);
    identity_ = std::move(other.identity_);
    error_ = std::move(other.error_);
  }
  return *this;
}

StagedUpload::~StagedUpload() { discard(); }

void StagedUpload::discard() noexcept {
  if (fd_ < 0) return;
  platform::close_file(std::exchange(fd_, -1));
  if (!staged_) platform::remove_file(path_.c_str());
}

bool StagedUpload::write(std::string_view bytes) noexcept {
  if (!ok()) return false;
  if (staged_) {
    error_ = "the upload '" + target_ + "' is staged already";
    return false;
  }
  if (platform::write_all(fd_, bytes.data(), bytes.size()) != 0) {
    error_ = "cannot write the upload '" + path_ + "': " + platform::error_text(errno);
    return false;
  }
  size_ += bytes.size();
  return true;
}

bool StagedUpload::stage(const RegistrationLock& lock) noexcept {
  if (fd_ < 0 || staged_) {
    if (error_.empty()) error_ = fd_ < 0 ? "no upload was begun" : "the upload is staged already";
    return false;
  }
  if (!lock.held()) {
    error_ = "the upload was not staged: the registration lock is not held";
  } else if (error_.empty()) {
    // Kept open once staged: while it is, no other file can come to have its identity (a file
    // made after it is gone may get its inode number), which the command is told to find.
    const char* step = "flush";
    int result = platform::sync_file(fd_);
    if (result == 0) {
      step = "move";
      result = platform::move_replace(path_.c_str(), target_.c_str());
    }
    if (result == 0) {
      staged_ = true;
      return true;
    }
    error_ = std::string("cannot ") + step + " the upload '" + path_ + "' to '" + target_ +
             "': " + platform::error_text(errno);
  }
  discard();
  return false;
}

StagedUpload begin_upload() {
  StagedUpload upload;
  upload.target_ = make_data_dirs(get_relative_data_path()).set_value_file_dir + std::string(store::staged_name);
  for (int attempt = 0; attempt < 8 && upload.fd_ < 0; ++attempt) {
    upload.path_ = upload.target_ + unique_suffix();
    upload.fd_ = platform::create_new_file(upload.path_.c_str());
    if (upload.fd_ < 0 && errno != EEXIST) break;
  }
  if (upload.fd_ < 0) {
    upload.error_ = "cannot create the upload '" + upload.path_ + "': " + platform::error_text(errno);
    return upload;
  }
  // Locked while this page holds it, so that a check can tell an upload under way from one that a
  // page killed midway left behind.
  if (platform::lock_exclusive(upload.fd_) != 0) {
    upload.error_ = "cannot lock the upload '" + upload.path_ + "': " + platform::error_text(errno);
    return upload;
  }
  // The file as created, so that whatever is renamed over its name or over FileData later is told apart.
  upload.identity_ = platform::file_identity(upload.fd_);
  if (upload.identity_.empty()) upload.error_ = "cannot tell which file the upload '" + upload.path_ + "' is";
  return upload;
}

}  // namespace zel
