// Running out of memory: the emptied list, -1, and the codec's empty results, by failing
// allocations on purpose through this program's own operator new.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <optional>
#include <string>

#include <zel/form.h>

namespace {

// Allocations left before operator new starts failing; negative: never fails.
long allocations_left = -1;
long refused_allocations = 0;

// Makes the allocation after the next `successes` ones, and every one after it, fail while alive.
class OutOfMemoryAfter {
 public:
  explicit OutOfMemoryAfter(long successes) {
    allocations_left = successes;
    refused_allocations = 0;
  }
  ~OutOfMemoryAfter() { allocations_left = -1; }
  OutOfMemoryAfter(const OutOfMemoryAfter&) = delete;
  OutOfMemoryAfter& operator=(const OutOfMemoryAfter&) = delete;
  bool refused_any() const { return refused_allocations != 0; }
};

}  // namespace

void* operator new(std::size_t size) {
  if (allocations_left == 0) {
    ++refused_allocations;
    throw std::bad_alloc();
  }
  if (allocations_left > 0) --allocations_left;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

const std::string long_text(100, 'n');  // longer than any short-string buffer

TEST(OutOfMemory, AddingEmptiesTheList) {
  struct Case {
    const char* what;
    std::size_t spare;  // capacity beyond the pairs held: then only the copies allocate
    std::string name;   // a short one fits its string and needs no allocation
  };
  const Case cases[] = {{"growing the array fails", 0, "short"}, {"copying the name fails", 4, long_text}};
  for (const Case& c : cases) {
    zel::PairList list;
    list.items.reserve(2 + c.spare);
    zel::pair_list_add("a", "1", list);
    zel::pair_list_add("b", "2", list);
    if (c.spare == 0) list.items.shrink_to_fit();
    {
      OutOfMemoryAfter guard(0);
      zel::pair_list_add(c.name, "v", list);
    }
    EXPECT_EQ(list.count(), 0) << c.what;
    EXPECT_EQ(list.items.capacity(), 0u) << c.what;  // emptied and released, not just cleared
    EXPECT_EQ(zel::pair_list_find("a", list), nullptr) << c.what;

    zel::pair_list_add("c", "3", list);  // and usable again
    EXPECT_EQ(zel::pair_list_get("c", list), "3") << c.what;
  }
}

TEST(OutOfMemory, ParsingFailsWithMinusOneAtEveryAllocation) {
  // Fail the first, second, ... allocation the parse makes, until it makes no more.
  const std::string form = "a=1&" + long_text + "=" + long_text + "%21&c=" + long_text;
  std::string decoded;
  {
    std::string text = form;
    zel::PairList list;
    ASSERT_EQ(zel::parse_form_data(text, list), 3);
    decoded = text;
  }
  long failures = 0;
  for (long successes = 0;; ++successes) {
    zel::PairList list;
    zel::pair_list_add("z", "0", list);
    std::string text = form;
    std::int32_t result;
    bool failed;
    {
      OutOfMemoryAfter guard(successes);
      result = zel::parse_form_data(text, list);
      failed = guard.refused_any();
    }
    EXPECT_EQ(text, decoded) << successes;  // decoding needs no memory
    if (!failed) {
      EXPECT_EQ(result, 4);
      EXPECT_EQ(list.count(), 4);
      break;
    }
    ++failures;
    EXPECT_EQ(result, -1) << successes;
    EXPECT_EQ(list.count(), 0) << successes;
    ASSERT_LT(successes, 100) << "the parse never stops allocating";
  }
  EXPECT_GT(failures, 2);  // the array and the long copies each had their turn
}

TEST(OutOfMemory, CodecResultsAreEmpty) {
  zel::PairList list;
  zel::pair_list_add("k", long_text, list);
  std::string encoded = "unset";
  std::string decoded = "unset";
  std::optional<std::string> query;
  {
    OutOfMemoryAfter guard(0);
    encoded = zel::url_encode(long_text);
    decoded = zel::url_decode(long_text);
    query = zel::build_query_string(list);
  }
  EXPECT_EQ(encoded, "");
  EXPECT_EQ(decoded, "");
  EXPECT_FALSE(query.has_value());
  EXPECT_EQ(zel::url_encode(long_text), long_text);  // and all is well again afterwards
}

}  // namespace
