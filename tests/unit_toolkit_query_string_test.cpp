// Query strings: "?" and the encoded pairs, and reading them back as form data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pair_lists.h"

#include <zel/form.h>

namespace {

using namespace std::string_literals;

using zel::test::make_list;

TEST(BuildQueryString, EmptyListGivesNothing) {
  EXPECT_EQ(zel::build_query_string(zel::PairList{}), std::nullopt);
  zel::PairList list = make_list({{"a", "1"}});
  zel::pair_list_free(list);
  EXPECT_EQ(zel::build_query_string(list), std::nullopt);
}

TEST(BuildQueryString, Examples) {
  struct Case {
    std::vector<zel::Pair> pairs;
    std::string expected;
  };
  const Case cases[] = {
      {{{"x", "1"}, {"y", "a&b"}}, "?x=1&y=a%26b"},
      {{{"", ""}}, "?="},
      {{{"a b", "c,d"}}, "?a%20b=c%2cd"},
      {{{"k", "\xE3="}, {"k", "#/?~"}}, "?k=%e3%3d&k=#/?~"},
      {{{"n", "a\0b"s}}, "?n=a%00b"},
      {{{"a", "1"}, {"b", "2"}, {"c", "3"}}, "?a=1&b=2&c=3"},
  };
  for (const Case& c : cases) EXPECT_EQ(zel::build_query_string(make_list(c.pairs)), c.expected);
}

TEST(BuildQueryString, IsTheEncodedPiecesJoined) {
  // Many pairs of mixed lengths and bytes, against the query composed piece by piece.
  zel::PairList list;
  std::string expected;
  for (unsigned i = 0; i < 60; ++i) {
    std::string name(i % 7, static_cast<char>('a' + i % 26));
    std::string value;
    for (unsigned j = 0; j < i * 3; ++j) value += static_cast<char>((i * 31 + j * 17) & 0xFF);
    zel::pair_list_add(name, value, list);
    expected += i == 0 ? '?' : '&';
    expected += zel::url_encode(name);
    expected += '=';
    expected += zel::url_encode(value);
  }
  EXPECT_EQ(zel::build_query_string(list), expected);
}

TEST(BuildQueryString, ParsesBackIntoTheSamePairs) {
  // Holds for names without "=" and texts without CR or NUL: decoding drops a CR, a NUL ends a
  // segment, and a decoded "=" in a name splits it.
  const std::vector<zel::Pair> pairs = {
      {"user name", "J. Doe & Co, 100% <ok>"}, {"q", "a+b=c"}, {"", "x"}, {"k", ""}, {"k", "line1\nline2"},
      {"\xE3\x81\x82", "\x01\x7F\xFF"}};
  const auto query = zel::build_query_string(make_list(pairs));
  ASSERT_TRUE(query.has_value());
  ASSERT_EQ(query->front(), '?');
  std::string text = query->substr(1);
  zel::PairList parsed;
  EXPECT_EQ(zel::parse_form_data(text, parsed), static_cast<std::int32_t>(pairs.size()));
  ASSERT_EQ(parsed.items.size(), pairs.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    EXPECT_EQ(parsed.items[i].name, pairs[i].name) << i;
    EXPECT_EQ(parsed.items[i].value, pairs[i].value) << i;
  }
}

}  // namespace
