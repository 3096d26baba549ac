// A file held from its check to its move on POSIX systems: the move is by name, relative to the
// directories opened where they stand, so it is checked after it is made and undone when it moved
// another file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/call.h"
#include "platform/posix/fault_table.h"
#include "platform/system_calls.h"

namespace zel::platform {

// A regular file opened without following a link is held as long as it is open: POSIX moves no
// open file, so holding adds nothing to the open (move_held checks what moved).
int open_held(int dir, const char* name) noexcept { return open_unfollowed_at(dir, name, OpenMode::read); }

int move_held(int fd, int from_dir, const char* from, int to_dir, const char* to, std::string& set_aside) {
  struct stat held {};
  if (ZEL_CALL(fstat)(fd, &held) != 0) return -1;
  if (move_noreplace_at(from_dir, from, to_dir, to) != 0) return -1;
  // No call moves an open file on POSIX: what the name named at the move is looked at now, and a
  // file that is not the held one goes back where it stood.
  struct stat moved {};
  if (ZEL_CALL(fstatat)(to_dir, to, &moved, AT_SYMLINK_NOFOLLOW) != 0) {
    // The name cannot be looked at (a share that lost its server): what moved is not known, and
    // nothing is moved back on a guess.
    if (errno != ENOENT) return -1;
  } else if (S_ISREG(moved.st_mode) && moved.st_dev == held.st_dev && moved.st_ino == held.st_ino) {
    return 0;
  }
  errno = error_replaced;
  // Back the way it came: from the target to the staged name.
  if (move_noreplace_at(to_dir, to, from_dir, from) == 0) return -1;  // NOLINT(readability-suspicious-call-argument)
  if (S_ISLNK(moved.st_mode)) {
    ZEL_CALL(unlinkat)(to_dir, to, 0);
    errno = error_replaced;
    return -1;
  }
  // Something stands at `from` again: the file must still leave the target, where it would pass
  // for the upload (a retry would find it filed). A name of its own, which no entry can have.
  for (int k = 1; k <= 64; ++k) {
    std::string aside = std::string(to) + std::string(foreign_suffix);
    if (k > 1) aside += "-" + std::to_string(k);
    if (move_noreplace_at(to_dir, to, to_dir, aside.c_str()) == 0) {
      set_aside = std::move(aside);
      break;
    }
    if (errno != EEXIST) break;
  }
  errno = error_replaced;
  return -1;
}

}  // namespace zel::platform
