// Taking back an upload that a run of the command left staged: under the lock, and only the file
// this page staged, found by its identity in the staging directory opened where it stands.
#include <cerrno>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/paths.h"
#include "zel/registration.h"
#include "zel/store.h"

namespace zel {
namespace {

// The directory part of `path` (before its last separator) and the name after it.
std::pair<std::string, std::string> split_last(const std::string& path) {
  const std::size_t slash = path.find_last_of(platform::path_separators);
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool withdraw_staged_upload(const RegistrationLock& lock, StagedUpload& upload, std::string& error) {
  error.clear();
  if (!lock.held()) {
    error = "the registration lock is not held";
    return false;
  }
  if (!upload.staged_ || upload.fd_ < 0) {
    upload.discard();  // never at FileData: its own name goes
    return true;
  }
  // The store's root as the site names it (it may be a link), the staging directory in it as it
  // stands, never through a link, as the command opens it.
  const auto [staging_path, staged_name] = split_last(upload.target_);
  const auto [root_path, staging_name] = split_last(staging_path);
  const platform::FileDescriptor root(platform::open_directory(root_path.c_str()));
  const platform::FileDescriptor staging(root.valid() ? platform::open_directory_at(root.get(), staging_name.c_str())
                                                      : -1);
  const int removed =
      staging.valid() ? platform::remove_identified(staging.get(), staged_name.c_str(), upload.identity_) : -1;
  const int reason = errno;
  upload.discard();
  if (removed == 0 || (removed < 0 && reason == ENOENT)) return true;
  error = removed > 0 ? "'" + upload.target_ + "' is not the upload this page staged; it was left standing"
                      : "cannot remove the staged upload '" + upload.target_ + "': " + platform::error_text(reason);
  return false;
}

}  // namespace zel
