// The file systems under the store as the registration judges them before it writes anything, and
// the one line it says when a call there fails through the network or the server.
#pragma once

#include <string_view>

#include "platform/system_calls.h"
#include "zel/paths.h"

namespace zel {

// How far a run got when its file system failed it: what the store may hold afterwards.
enum class Progress {
  nothing_written,  // nothing of the run's is in the store
  lines,            // lists may hold some of the run's lines; nothing is filed
  moving,           // the move was asked for: whether it was made cannot be told
  filed,            // the pattern stands at its target; not all of it is known to be on disk
};

// Reports before anything is written why the staged upload could not be moved into Dobby/ as the
// registration relies on, and returns true: SetValueFile/ and Dobby/ on two mounts (no move
// between them is atomic), or a file system that gives a file's second name a new inode number
// (sshfs), where the move, a link and an unlink there, cannot know the held upload again. A
// look-up that fails with a connection error is reported as reported_as_lost() does. `mount`
// gets Dobby/'s file system (as much as could be told), for the messages of later failures. The
// two are judged as `dobby` and `staging` hold them open, so that no path is walked again.
[[nodiscard]] bool file_systems_refused(const DataDirs& dirs, int dobby, int staging, platform::MountFacts& mount);

// When `error` is a connection error (platform::is_connection_error), reports one line naming
// `mount`'s file system, the error, the `step` that met it ("adding 'f' to 'list'") and what
// `progress` leaves in the store, and returns true; otherwise reports nothing and returns false.
[[nodiscard]] bool reported_as_lost(const platform::MountFacts& mount, std::string_view step, int error,
                                    Progress progress);

}  // namespace zel
