// zel-bench-store ROOT GROUPS FILES: lays out a benchmark store (see store_layout.h).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "store_layout.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zel-bench-store ROOT GROUPS FILES\n");
    return 2;
  }
  const auto groups = std::strtoull(argv[2], nullptr, 10);
  const auto files = std::strtoull(argv[3], nullptr, 10);
  return zel::bench::lay_out_store(argv[1], groups, files) ? 0 : 1;
}
