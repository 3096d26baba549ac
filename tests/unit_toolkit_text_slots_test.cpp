// Text slots: unsigned ordering, reversing whole slots, the safe-name set and comma fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <zel/text_slots.h>

namespace {

using namespace std::string_literals;

zel::TextSlot slot(std::string_view text) {
  zel::TextSlot s{};
  std::memcpy(s.data(), text.data(), text.size());
  return s;
}

TEST(CompareSlots, UnsignedBytewiseOrder) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  const Case cases[] = {
      {"", "", 0},      {"abc", "abc", 0}, {"a", "b", -1},       {"b", "a", 1},       {"a", "z", -1},
      {"b", "ba", -1},  {"ba", "b", 1},    {"", "a", -1},        {"A", "a", -1},      {"a", "A", 1},
      {"\xE3", "z", 1}, {"z", "\x80", -1}, {"\x7F", "\x80", -1}, {"\xFF", "\xFE", 1},
  };
  for (const Case& c : cases) {
    const zel::TextSlot a = slot(c.a);
    const zel::TextSlot b = slot(c.b);
    EXPECT_EQ(zel::compare_slots_ascending(&a, &b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(zel::compare_slots_descending(&a, &b), -c.expected) << c.a << " vs " << c.b;
  }
}

TEST(CompareSlots, SlotSizePlaysNoPart) {
  std::string a(300, 'q');
  std::string b = a;
  b[280] = 'r';
  EXPECT_EQ(zel::compare_slots_ascending(a.c_str(), b.c_str()), -1);
  EXPECT_EQ(zel::compare_slots_ascending(a.c_str(), a.c_str()), 0);
}

TEST(CompareSlots, SortSlotArraysWithQsort) {
  const std::vector<std::string> unsorted = {"pear", "\xE3x", "apple", "Zed", "apple2", "", "apple"};
  const std::vector<std::string> ascending = {"", "Zed", "apple", "apple", "apple2", "pear", "\xE3x"};
  struct Case {
    int (*compare)(const void*, const void*) noexcept;
    bool reversed;
  };
  for (const Case& c : {Case{zel::compare_slots_ascending, false}, Case{zel::compare_slots_descending, true}}) {
    std::vector<zel::TextSlot> slots;
    for (const auto& text : unsorted) slots.push_back(slot(text));
    std::qsort(slots.data(), slots.size(), sizeof(zel::TextSlot), c.compare);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const std::string& want = c.reversed ? ascending[ascending.size() - 1 - i] : ascending[i];
      EXPECT_STREQ(slots[i].data(), want.c_str()) << i;
    }
  }
}

TEST(ReverseSlots, ReversesTheFirstCountWholeSlots) {
  struct Case {
    std::int32_t count;
    std::vector<int> order;  // which original slot ends up at each place
  };
  const Case cases[] = {
      {0, {0, 1, 2, 3, 4}},
      {1, {0, 1, 2, 3, 4}},
      {2, {1, 0, 2, 3, 4}},
      {4, {3, 2, 1, 0, 4}},
      {5, {4, 3, 2, 1, 0}},
      {-1, {0, 1, 2, 3, 4}},
      {std::numeric_limits<std::int32_t>::min(), {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    // Every byte of a slot is marked, beyond its text too: slots move whole.
    std::vector<zel::TextSlot> slots(5);
    for (std::size_t i = 0; i < slots.size(); ++i) slots[i].fill(static_cast<char>('A' + i));
    EXPECT_EQ(zel::reverse_slots(slots.data(), c.count), 0) << c.count;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      zel::TextSlot want;
      want.fill(static_cast<char>('A' + c.order[i]));
      EXPECT_EQ(slots[i], want) << "count " << c.count << " place " << i;
    }
  }
}

bool in_safe_set(unsigned byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '(' ||
         byte == ')' || byte == '-' || byte == '_';
}

TEST(IsSafeName, EachByte) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    const char ch = static_cast<char>(byte);
    EXPECT_EQ(zel::is_safe_name(std::string_view(&ch, 1)), in_safe_set(byte) ? 1 : 0) << byte;
  }
}

TEST(IsSafeName, Names) {
  struct Case {
    std::string name;
    int expected;
  };
  const Case cases[] = {
      {"", 1},   {"pat-01_(A)", 1}, {"Zz09", 1},  {"a.b", 0},         {"a b", 0},   {"a/b", 0},
      {"..", 0}, {"a\\b", 0},       {"a\0b"s, 0}, {"caf\xC3\xA9", 0}, {"name_", 1}, {"name~", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(zel::is_safe_name(c.name), c.expected) << c.name;
}

TEST(SplitCommaField, FieldsAndOffsets) {
  struct Case {
    std::string source;
    int result;
    std::string head;  // the target's first bytes as they must be written
  };
  const Case cases[] = {
      {",abc", 1, "\0"s},  // an empty field
      {"f01,g1", 4, "f01\0"s},
      {"a\0b,c"s, 4, "a\0b\0"s},  // a NUL does not stop the copy
      {"abc\0\0,x"s, 6, "abc\0\0\0"s},
      {std::string(255, 'a') + ",", 256, std::string(255, 'a') + '\0'},
      {"", 257, ""},  // beyond the source: NUL bytes
      {"note", 257, "note"},
      {std::string(256, 'a') + ",", 257, std::string(255, 'a')},  // the last byte is NUL
      {std::string(300, 'a'), 257, std::string(255, 'a')},
  };
  for (const Case& c : cases) {
    const std::vector<char> source(c.source.begin(), c.source.end());  // exact size
    zel::TextSlot target;
    target.fill('#');
    EXPECT_EQ(zel::split_comma_field(std::string_view(source.data(), source.size()), target), c.result) << c.source;
    zel::TextSlot want;
    want.fill(c.result == 257 ? '\0' : '#');  // a found comma leaves the rest untouched
    std::memcpy(want.data(), c.head.data(), c.head.size());
    EXPECT_EQ(target, want) << c.source;
  }
}

TEST(SplitCommaField, WalksADetailLine) {
  std::vector<char> buffer(512, '\0');
  const std::string line = "f01,g1,note";
  std::memcpy(buffer.data(), line.data(), line.size());
  const std::string_view all(buffer.data(), buffer.size());

  struct Step {
    std::size_t from;
    const char* field;
    int result;
  };
  const Step steps[] = {{0, "f01", 4}, {4, "g1", 3}, {7, "note", 257}};
  for (const Step& step : steps) {
    zel::TextSlot target;
    target.fill('#');
    EXPECT_EQ(zel::split_comma_field(all.substr(step.from), target), step.result) << step.field;
    EXPECT_STREQ(target.data(), step.field);
  }
  zel::TextSlot last;
  zel::split_comma_field(all.substr(7), last);
  EXPECT_EQ(std::memcmp(last.data(), buffer.data() + 7, 256), 0);  // the 256 bytes from offset 7
}

TEST(SplitCommaField, WalksAShortLineWithoutReadingPastIt) {
  const std::string line = "f01,g1,plain";
  const std::vector<char> bytes(line.begin(), line.end());  // exact size
  const std::string_view rest_of_line(bytes.data(), bytes.size());
  std::vector<std::string> fields;
  for (std::size_t at = 0; at < rest_of_line.size();) {
    zel::TextSlot target;
    at += static_cast<std::size_t>(zel::split_comma_field(rest_of_line.substr(at), target));
    fields.emplace_back(target.data());
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"f01", "g1", "plain"}));
}

}  // namespace
