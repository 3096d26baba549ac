// A private scratch directory for fuzz targets that work on real files.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "fuzz/models.h"

namespace zel::fuzz {

// Makes a fresh directory (in memory where /dev/shm exists) and returns its path; the process
// may change into it. It is left behind small: each input rewrites the same few files.
inline std::string make_scratch_dir() {
  std::string path = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/zel-fuzz-XXXXXX");
  require(mkdtemp(path.data()) != nullptr, "cannot make a scratch directory");
  return path;
}

}  // namespace zel::fuzz
