// dobby-check --file-system: which file system holds each of the store's four directories, and
// whether zel trusts it for a store that several hosts share.
#pragma once

#include "check/store_location.h"

namespace zel::check {

// One line a mount on standard output ("ROOT: Dobby/ DobbyFile/: TYPE 'SOURCE' at 'POINT'
// (OPTIONS): VERDICT: REASON"), the directories it holds named, and one more when SetValueFile/
// and Dobby/ stand on two mounts, which no registration can move between. exit_clean only when
// every mount is local or trusted and those two share one; exit_trouble when a directory's file
// system cannot be told.
[[nodiscard]] int report_file_systems(const StoreLocation& location);

}  // namespace zel::check
