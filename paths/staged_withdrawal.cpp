// Taking back an upload that a run of the command left staged: under the lock it is this page's own.
#include <cerrno>
#include <string>

#include "platform/system_calls.h"
#include "zel/paths.h"
#include "zel/registration.h"
#include "zel/store.h"

namespace zel {

bool withdraw_staged_upload(const RegistrationLock& lock, std::string& error) {
  error.clear();
  if (!lock.held()) {
    error = "the registration lock is not held";
    return false;
  }
  const std::string staged = data_dirs().set_value_file_dir + std::string(store::staged_name);
  if (platform::remove_file(staged.c_str()) == 0 || errno == ENOENT) return true;
  error = "cannot remove the staged upload '" + staged + "': " + platform::error_text(errno);
  return false;
}

}  // namespace zel
