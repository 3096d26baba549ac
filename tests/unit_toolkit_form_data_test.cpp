// Form data: pairs, results, the decoded text left behind, and staying inside the caller's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zel/form.h>

namespace {

using namespace std::string_literals;

struct Case {
  std::string text;
  std::vector<zel::Pair> before;  // the list's pairs before the call
  std::vector<zel::Pair> added;   // the pairs the call appends
  std::int32_t result;
  std::string decoded;  // the text afterwards
};

const Case cases[] = {
    {"a=1&b=x+y%21", {}, {{"a", "1"}, {"b", "x y!"}}, 2, "a=1\0b=x y!"s},
    {"a=1&&b=2", {}, {{"a", "1"}}, 1, "a=1\0\0b=2"s},          // an empty segment ends it
    {"a=1&flag&b=2", {}, {{"a", "1"}}, 0, "a=1\0flag\0b=2"s},  // no "=": 0, a stays
    {"flag", {}, {}, 0, "flag"},
    {"a=1&b", {}, {{"a", "1"}}, 0, "a=1\0b"s},
    {"a=1%00b=2", {}, {{"a", "1"}, {"b", "2"}}, 2, "a=1\0b=2"s},  // "%00" ends its segment
    {"a=1\0b=2"s, {}, {{"a", "1"}, {"b", "2"}}, 2, "a=1\0b=2"s},  // as a raw NUL does
    {"a=1&%00b=2", {}, {{"a", "1"}}, 1, "a=1\0\0b=2"s},           // ... making an empty one
    {"", {}, {}, 0, ""},
    {"", {{"z", "0"}}, {}, 1, ""},  // the count, not the added
    {"&a=1", {}, {}, 0, "\0a=1"s},
    {"&a=1", {{"z", "0"}}, {}, 1, "\0a=1"s},
    {"a=1", {{"z", "0"}}, {{"a", "1"}}, 2, "a=1"},
    {"flag", {{"z", "0"}}, {}, 0, "flag"},  // 0 even with pairs before
    {"a=1&", {}, {{"a", "1"}}, 1, "a=1\0"s},
    {"note=line1%0D%0Aline2", {}, {{"note", "line1\nline2"}}, 1, "note=line1\nline2"},
    {"k=a\rb", {}, {{"k", "a\rb"}}, 1, "k=a\rb"},  // a raw CR stays
    {"k=%26", {}, {{"k", "&"}}, 1, "k=&"},         // "%26" stays in its value
    {"a%3Db=c", {}, {{"a", "b=c"}}, 1, "a=b=c"},   // "%3D" in a name splits
    {"k=v=w", {}, {{"k", "v=w"}}, 1, "k=v=w"},
    {"=v&k=", {}, {{"", "v"}, {"k", ""}}, 2, "=v\0k="s},
    {"k=%2541", {}, {{"k", "%41"}}, 1, "k=%41"},  // single pass
    {"a=1&a=2", {}, {{"a", "1"}, {"a", "2"}}, 2, "a=1\0a=2"s},
    {"k=%e3%E3", {}, {{"k", "\xE3\xE3"}}, 1, "k=\xE3\xE3"},
    // A "%" without two hexadecimal digits is an ordinary byte.
    {"k=%4G", {}, {{"k", "%4G"}}, 1, "k=%4G"},
    {"k=%%41", {}, {{"k", "%A"}}, 1, "k=%A"},
    {"k=50%", {}, {{"k", "50%"}}, 1, "k=50%"},
    {"k=%4", {}, {{"k", "%4"}}, 1, "k=%4"},
    {"k=%&j=%", {}, {{"k", "%"}, {"j", "%"}}, 2, "k=%\0j=%"s},
};

TEST(ParseFormData, PairsResultsAndDecodedText) {
  for (const Case& c : cases) {
    zel::PairList list;
    for (const auto& pair : c.before) zel::pair_list_add(pair.name, pair.value, list);
    std::string text = c.text;
    EXPECT_EQ(zel::parse_form_data(text, list), c.result) << c.text;
    EXPECT_EQ(text, c.decoded) << c.text;

    std::vector<zel::Pair> expected = c.before;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    ASSERT_EQ(list.items.size(), expected.size()) << c.text;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(list.items[i].name, expected[i].name) << c.text << " pair " << i;
      EXPECT_EQ(list.items[i].value, expected[i].value) << c.text << " pair " << i;
    }
  }
}

// Decoding in place shortens the text as it goes: after m sequences the output trails the input
// by 2m bytes. Runs of plain bytes of every length, at every such distance, must come out whole.
TEST(ParseFormData, DecodesInPlaceWhateverTheOutputTrailsBy) {
  for (std::size_t sequences = 0; sequences <= 9; ++sequences)
    for (std::size_t run = 0; run <= 20; ++run) {
      std::string encoded = "k=";
      std::string value;
      for (std::size_t i = 0; i < sequences; ++i) encoded += "%41", value += 'A';
      encoded += std::string(run, 'x') + "+" + std::string(run, 'y') + "&j=" + std::string(run, 'z');
      value += std::string(run, 'x') + " " + std::string(run, 'y');

      zel::PairList list;
      std::string text = encoded;
      EXPECT_EQ(zel::parse_form_data(text, list), 2) << encoded;
      ASSERT_EQ(list.count(), 2) << encoded;
      EXPECT_EQ(list.items[0].value, value) << encoded;
      EXPECT_EQ(list.items[1].value, std::string(run, 'z')) << encoded;
    }
}

// Plain bytes go in blocks in which "+" and "&" are rewritten on the way, up to the first "%":
// a rewritten byte at every place before a "%" at every place, while the output trails by
// every distance up to past a block, must come out as the rule says and leave unread bytes be.
TEST(ParseFormData, RewritesBeforeASequenceAtEveryPlaceAndLag) {
  struct Token {
    std::string encoded, decoded;
  };
  const Token tokens[] = {{"+", " "}, {"&", "\0"s}, {"%3d", "="}, {"%", "%"}, {"%0D", ""}};
  for (const Token& token : tokens)
    for (std::size_t sequences = 0; sequences <= 9; sequences += 3)
      for (std::size_t at = 0; at <= 33; ++at)
        for (std::size_t gap : {std::size_t{0}, std::size_t{1}, std::size_t{14}}) {
          std::string encoded = "k=";
          std::string decoded = "k=";
          for (std::size_t i = 0; i < sequences; ++i) encoded += "%41", decoded += 'A';
          encoded += std::string(at, 'x') + token.encoded + std::string(gap, 'y') + "%42+" + std::string(17, 'z');
          decoded += std::string(at, 'x') + token.decoded + std::string(gap, 'y') + "B " + std::string(17, 'z');

          zel::PairList list;
          std::string text = encoded;
          zel::parse_form_data(text, list);
          EXPECT_EQ(text, decoded) << encoded;
          ASSERT_GE(list.count(), 1) << encoded;
          EXPECT_EQ(list.items[0].value, decoded.substr(2, decoded.find('\0') - 2)) << encoded;
        }
}

// The text is its own work space and nothing more: no byte beyond it is needed. A text whose
// storage is exactly its length is decoded without being reallocated (a parser that appended
// closing NULs would have to grow it), and under AddressSanitizer any read past its terminator
// would be caught.
TEST(ParseFormData, StaysInsideTheText) {
  const std::string padding(40, 'p');  // past the short-string buffer, so storage is on the heap
  struct Tail {
    std::string tail;
    std::string value;
  };
  const Tail tails[] = {{"", ""},     {"x", "x"}, {"%", "%"}, {"%4", "%4"},
                        {"%41", "A"}, {"&", ""},  {"+", " "}, {"%0D", ""}};
  for (const Tail& t : tails) {
    std::string text = "k=" + padding + t.tail;
    text.shrink_to_fit();
    if (text.capacity() != text.size()) GTEST_SKIP() << "the library keeps spare capacity";
    const char* storage = text.data();

    zel::PairList list;
    EXPECT_EQ(zel::parse_form_data(text, list), 1) << t.tail;
    EXPECT_EQ(text.data(), storage) << t.tail;
    ASSERT_EQ(list.count(), 1) << t.tail;
    EXPECT_EQ(list.items[0].value, padding + t.value) << t.tail;
  }
}

}  // namespace
