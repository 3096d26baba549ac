// Pair list: order of arrival, first-match lookups, emptying and refilling, printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/pair_lists.h"

#include <zel/form.h>

namespace {

using namespace std::string_literals;

using zel::test::make_list;

const std::vector<zel::Pair> sample = {
    {"a", "1"}, {"b", "2"}, {"a", "3"}, {"", "unnamed"}, {"A", "upper"}, {"x\0y"s, "inner nul"},
};

TEST(PairListAdd, KeepsCopiesInOrderOfArrival) {
  std::vector<zel::Pair> source = sample;
  zel::PairList list;
  for (const auto& pair : source) zel::pair_list_add(pair.name, pair.value, list);
  for (auto& pair : source) pair.name[0] = '#';  // the list holds its own copies
  ASSERT_EQ(list.count(), static_cast<std::int32_t>(sample.size()));
  for (std::size_t i = 0; i < sample.size(); ++i) {
    EXPECT_EQ(list.items[i].name, sample[i].name) << i;
    EXPECT_EQ(list.items[i].value, sample[i].value) << i;
  }
}

TEST(PairListFind, ReturnsTheFirstMatchOwnValueOrNothing) {
  const zel::PairList list = make_list(sample);
  struct Case {
    std::string name;
    int index;  // of the pair whose value is found, -1 for a miss
  };
  const Case cases[] = {
      {"a", 0},               // a duplicate name finds the earlier pair
      {"b", 1},     {"", 3},  // the empty name is a name like any other
      {"A", 4},               // case-sensitive
      {"x\0y"s, 5},           // compared byte for byte, a NUL included
      {"x", -1},              // no prefix match
      {"a ", -1},             // nor a longer one
      {"c", -1},
  };
  for (const Case& c : cases) {
    const std::string* found = zel::pair_list_find(c.name, list);
    const std::string& got = zel::pair_list_get(c.name, list);
    if (c.index < 0) {
      EXPECT_EQ(found, nullptr) << c.name;
      EXPECT_EQ(got, "") << c.name;
    } else {
      const auto& pair = list.items[static_cast<std::size_t>(c.index)];
      EXPECT_EQ(found, &pair.value) << c.name;  // the pair's own value, not a copy
      EXPECT_EQ(&got, &pair.value) << c.name;
    }
  }
}

TEST(PairListGet, MissesShareOneEmptyString) {
  const zel::PairList empty;
  const zel::PairList full = make_list(sample);
  const std::string& first = zel::pair_list_get("a", empty);
  EXPECT_EQ(first, "");
  EXPECT_EQ(&zel::pair_list_get("zzz", full), &first);
  EXPECT_EQ(&zel::pair_list_get("", empty), &first);
}

TEST(PairListEmptying, ClearAndFreeLeaveARefillableList) {
  struct Case {
    const char* what;
    void (*empty_it)(zel::PairList&) noexcept;
    bool keeps_storage;
  };
  const Case cases[] = {{"clear", zel::pair_list_clear, true}, {"free", zel::pair_list_free, false}};
  for (const Case& c : cases) {
    zel::PairList list = make_list(sample);
    const std::size_t capacity = list.items.capacity();
    c.empty_it(list);
    EXPECT_EQ(list.count(), 0) << c.what;
    EXPECT_EQ(zel::pair_list_find("a", list), nullptr) << c.what;
    EXPECT_EQ(list.items.capacity(), c.keeps_storage ? capacity : 0u) << c.what;

    zel::pair_list_add("a", "again", list);
    EXPECT_EQ(list.count(), 1) << c.what;
    EXPECT_EQ(zel::pair_list_get("a", list), "again") << c.what;

    c.empty_it(list);  // emptying twice is harmless
    c.empty_it(list);
    EXPECT_EQ(list.count(), 0) << c.what;
  }
}

std::string print_to_string(const zel::PairList& list) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return "<no temporary file>";
  zel::pair_list_print(list, file);
  std::rewind(file);
  std::string text;
  char buffer[256];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) != 0;) text.append(buffer, n);
  std::fclose(file);
  return text;
}

TEST(PairListPrint, WritesNameColonValueLinesInOrder) {
  struct Case {
    std::vector<zel::Pair> pairs;
    std::string expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{{"a", "1"}}, "a:1\n"},
      {{{"a", "1"}, {"b", "x y"}, {"a", "2"}}, "a:1\nb:x y\na:2\n"},
      {{{"", ""}}, ":\n"},
      {{{"k", "a:b"}}, "k:a:b\n"},
      {{{"n\0m"s, "v\0w"s}}, "n\0m:v\0w\n"s},  // written whole
  };
  for (const Case& c : cases) EXPECT_EQ(print_to_string(make_list(c.pairs)), c.expected);
}

}  // namespace
