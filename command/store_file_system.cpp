// The registration's judgement of the file systems under its store, and its word for a lost one.
#include "command/store_file_system.h"

#include <array>
#include <cerrno>
#include <string>

#include "command/report.h"
#include "zel/store.h"

namespace zel {
namespace {

// File systems on which a file's second name (a hard link) is another file to the client: the
// move, which there is a link and an unlink, checks the file it moved by its inode number.
constexpr std::array<std::string_view, 1> new_number_for_a_link{"fuse.sshfs"};

std::string named(const platform::MountFacts& mount) {
  if (mount.type.empty()) return "the store's file system";
  return "the store's file system " + mount.type + " " + store::quoted(mount.source) + " at " +
         store::quoted(mount.mount_point);
}

std::string_view left_behind(Progress progress) {
  switch (progress) {
    case Progress::nothing_written:
      return "nothing was written";
    case Progress::lines:
      return "nothing was filed; lines this run added may stand without their pattern, and the next run of this "
             "registration completes them";
    case Progress::moving:
      return "whether the pattern was filed cannot be told here: the next run of this registration will tell "
             "(it says that the pattern is filed already, or files it)";
    case Progress::filed:
      break;
  }
  return "the pattern was filed, but not all of it is known to be on disk: the next run of this registration "
         "makes sure of it";
}

}  // namespace

bool reported_as_lost(const platform::MountFacts& mount, std::string_view step, int error, Progress progress) {
  if (!platform::is_connection_error(error)) return false;
  report({named(mount), " failed ", step, ": ", platform::error_text(error), "; ", left_behind(progress)});
  return true;
}

bool file_systems_refused(const DataDirs& dirs, int dobby, int staging_dir, platform::MountFacts& mount) {
  platform::MountFacts staging;
  if (platform::file_system_of_open(dobby, dirs.dobby_dir.c_str(), mount) != 0 ||
      platform::file_system_of_open(staging_dir, dirs.set_value_file_dir.c_str(), staging) != 0) {
    // A directory missing or unexaminable for another reason is the store check's to word.
    return reported_as_lost(mount.type.empty() ? staging : mount, "examining the store", errno,
                            Progress::nothing_written);
  }
  if (!platform::same_mount(mount, staging)) {
    return refuse(store::Refusal::staging_elsewhere,
                  {store::quoted(dirs.set_value_file_dir), staging.type, store::quoted(staging.source),
                   store::quoted(staging.mount_point), store::quoted(dirs.dobby_dir), mount.type,
                   store::quoted(mount.source), store::quoted(mount.mount_point)});
  }
  for (const std::string_view type : new_number_for_a_link) {
    if (mount.type != type) continue;
    return refuse(store::Refusal::new_number_for_a_link, {named(mount)});
  }
  return false;
}

}  // namespace zel
