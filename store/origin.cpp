// Saying where the data store came from: the settings behind it and the working directory.
#include "store/origin.h"

#include <cerrno>
#include <string>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/paths.h"
#include "zel/store.h"

namespace zel::store {
namespace {

// Why the settings file gave nothing, or "" when it could be read.
std::string settings_file_state() {
  const platform::FileStatus status = platform::examine_file_at(platform::working_directory, settings_file_path, true);
  if (status.error == 0 && status.kind == platform::FileKind::missing) {
    return std::string("no ") + settings_file_path;
  }
  const platform::FileDescriptor file(platform::open_regular(settings_file_path, platform::OpenMode::read));
  if (file.valid()) return {};
  return std::string(settings_file_path) + ": " + platform::error_text(errno);
}

}  // namespace

std::string settings_store_base() { return climb_prefix(get_zel_root()) + get_data_root(); }

std::string settings_refusal(std::string_view fault) {
  return "the settings file " + quoted(settings_file_path) + " " + std::string(fault) +
         "; its defaults would name another store";
}

std::string store_origin() {
  const std::string zel_root = get_zel_root();
  const std::string data_root = get_data_root();
  const std::string zel = "ZEL=" + printable(zel_root);
  const std::string data = "ZELDATA=" + printable(data_root);
  const bool zel_set = find_setting("ZEL=").has_value();
  const bool data_set = find_setting("ZELDATA=").has_value();
  const std::string in_file = std::string(" in ") + settings_file_path;

  std::string from;
  if (zel_set && data_set) {
    from = zel + " and " + data + in_file;
  } else if (zel_set) {
    from = zel + in_file + " and the default " + data;
  } else if (data_set) {
    from = data + in_file + " and the default " + zel;
  } else {
    const std::string state = settings_file_state();
    from = "the defaults " + zel + " and " + data + " (" +
           (state.empty() ? std::string(settings_file_path) + " sets neither" : state) + ")";
  }
  const std::string here = platform::current_directory();
  return "the store '" + printable(settings_store_base()) + "' comes from " + from + "; working directory '" +
         (here.empty() ? std::string("?") : printable(here)) + "'";
}

}  // namespace zel::store
