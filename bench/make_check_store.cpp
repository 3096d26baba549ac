// zel-bench-check-store ROOT GROUPS PATTERNS: lays out a store for dobby-check (see store_layout.h).
#include <cstdio>
#include <cstdlib>

#include "store_layout.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zel-bench-check-store ROOT GROUPS PATTERNS\n");
    return 2;
  }
  const auto groups = std::strtoull(argv[2], nullptr, 10);
  const auto patterns = std::strtoull(argv[3], nullptr, 10);
  return zel::bench::lay_out_check_store(argv[1], groups, patterns) ? 0 : 1;
}
