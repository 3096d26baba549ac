// Whether zel trusts the file system under a store for sharing among hosts, from what the system
// tells of its mount.
#pragma once

#include <string>
#include <string_view>

#include "platform/system_calls.h"

namespace zel::check {

enum class Trust {
  local,        // a file system of this host's own: every promise holds for this host's runs
  trusted,      // a share that kept every promise with two hosts registering at once
  conditional,  // a share that keeps them only when mounted as `reason` says
  untrusted,    // a share that broke them
  unknown,      // a share, or a file system, that zel has not been tried on
};

struct TrustVerdict {
  Trust trust = Trust::unknown;
  std::string reason;  // why, in a sentence without its end
};

// The verdict for the file system of `facts`: by its type, for FUSE by its subtype (the type's
// part after "fuse."), and by its options where they tell; for GlusterFS by its client's
// arguments (platform::client_arguments(), blank-separated; "" where they could not be read).
[[nodiscard]] TrustVerdict judge_file_system(const platform::MountFacts& facts, std::string_view client_arguments = {});

// "local", "trusted", "trusted only if", "not trusted", "untried".
[[nodiscard]] const char* trust_word(Trust trust);

}  // namespace zel::check
