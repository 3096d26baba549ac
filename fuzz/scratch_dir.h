// A private scratch directory for fuzz targets that work on real files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fuzz/models.h"

namespace zel::fuzz {

// Makes a fresh directory under $TMPDIR, else in memory where /dev/shm exists, else in /tmp, and
// returns its path; the process may change into it. It is left behind, small: each input
// rewrites the same few files.
inline std::string make_scratch_dir() {
  const char* base = getenv("TMPDIR");
  if (base == nullptr || *base == '\0') base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string path = std::string(base) + "/zel-fuzz-XXXXXX";
  require(mkdtemp(path.data()) != nullptr, "cannot make a scratch directory");
  return path;
}

}  // namespace zel::fuzz
