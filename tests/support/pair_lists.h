// Pair lists built from a table of pairs, for the toolkit's tests.
#pragma once

#include <vector>

#include <zel/form.h>

namespace zel::test {

// A list holding `pairs` in order, added one by one as a caller would.
inline PairList make_list(const std::vector<Pair>& pairs) {
  PairList list;
  for (const auto& pair : pairs) pair_list_add(pair.name, pair.value, list);
  return list;
}

}  // namespace zel::test
