// Linux's mount table as text: one line of /proc/self/mountinfo read into what it says. No system
// call, so that tests read it on every system.
#pragma once

#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace zel::platform {

// Reads one line of /proc/self/mountinfo (as Linux writes it, octal escapes undone) into `facts`
// and the mount's device number as "MAJOR:MINOR" into `device`: false when it is no such line.
bool parse_mountinfo_line(std::string_view line, MountFacts& facts, std::string& device);

}  // namespace zel::platform
