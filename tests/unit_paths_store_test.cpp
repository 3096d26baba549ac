// The store's public model: the detail line composed and read back, the name rule's reasons, the
// byte-order-mark rule and the JSON form of a name's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/lists.h"
#include "zel/store.h"

namespace zel::store {
namespace {

using namespace std::string_literals;

// Every reading of `line` for `group`, as "FILE|COMMENT".
std::vector<std::string> readings(std::string_view line, std::string_view group) {
  std::vector<std::string> all;
  for (auto fields = read_detail_line(line, group); fields;
       fields = read_detail_line(line, group, fields->file.size() + 1)) {
    all.push_back(std::string(fields->file) + "|" + std::string(fields->comment));
  }
  return all;
}

TEST(StoreModel, ADetailLineReadsBackEveryWayItCanRead) {
  EXPECT_EQ(detail_line("f01", "g1", "a, b"), "f01,g1,a, b");
  EXPECT_EQ(readings(detail_line("f01", "g1", "a, b"), "g1"), (std::vector<std::string>{"f01|a, b"}));
  struct Case {
    const char* line;
    const char* group;
    std::vector<std::string> readings;
  };
  const std::vector<Case> cases{
      {"f01,g1,", "g1", {"f01|"}},
      {"f01,g1,x,g1,y", "g1", {"f01|x,g1,y", "f01,g1,x|y"}},  // a comment may hold ",g1,"
      {"old, name,g1,c", "g1", {"old, name|c"}},              // a name filed before commas were refused
      {",g1,c", "g1", {"|c"}},
      {"f01,g10,c", "g1", {}},
      {"f01,g1", "g1", {}},
      {"f01,g2,c", "g1", {}},
      {"f01", "g1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(readings(c.line, c.group), c.readings) << c.line;
  EXPECT_EQ(name_key("old, name,g1,c"), "old");  // shared by every FILE the line may name
  EXPECT_EQ(name_key("g1"), "g1");
}

TEST(StoreModel, TheNameRuleSaysWhy) {
  struct Case {
    NameKind kind;
    std::string name;
    std::string why;
  };
  const std::vector<Case> cases{
      {NameKind::file, "f01.dby", ""},
      {NameKind::file, "", "is empty"},
      {NameKind::file, "a\r\nb", "holds a line end"},
      {NameKind::file, "a/b", "holds a path separator"},
      {NameKind::group, "a\\b", "holds a path separator"},
      {NameKind::group, "..", "names a directory"},
      {NameKind::file, "a,b", "holds a comma"},
      {NameKind::file, "a\0b"s, "holds a NUL byte"},
      {NameKind::group, "dobegrouplist", "is the group list's own name"},
      {NameKind::file, "dobegrouplist", ""},
      {NameKind::group, std::string(256, 'g'), "is 256 bytes long; at most 255"},
      {NameKind::file, std::string(1023, 'f'), ""},
      {NameKind::file, std::string(1024, 'f'), "is 1024 bytes long; at most 1023"},
  };
  for (const Case& c : cases) EXPECT_EQ(name_refusal(c.kind, c.name), c.why) << printable(c.name);
  EXPECT_EQ(comment_refusal("a, b"), "");
  EXPECT_EQ(comment_refusal("a\nb"), "holds a line end");
}

TEST(StoreModel, AByteOrderMarkCountsOnLineOneAlone) {
  std::string_view first = "\xEF\xBB\xBFg1";
  EXPECT_TRUE(skip_byte_order_mark(1, first));
  EXPECT_EQ(first, "g1");
  std::string_view later = "\xEF\xBB\xBFg1";
  EXPECT_FALSE(skip_byte_order_mark(2, later));
  EXPECT_EQ(later, "\xEF\xBB\xBFg1");
  std::string_view part = "\xEF\xBBg1";
  EXPECT_FALSE(skip_byte_order_mark(1, part));
}

// A list saved as UTF-16 is told by its mark and a NUL byte soon after; a list whose first name
// begins with the code page 1252 letters y with diaeresis and thorn (FF FE) is none.
TEST(StoreModel, AUtf16ListIsToldByItsMarkAndANulByte) {
  EXPECT_TRUE(
      begins_as_utf16("\xFF\xFEg\0"
                      "1\0\r\0\n\0"s));
  EXPECT_TRUE(
      begins_as_utf16("\xFE\xFF\0g\0"
                      "1"s));
  EXPECT_FALSE(begins_as_utf16("\xFF\xFEgroup\r\n"));
  EXPECT_FALSE(begins_as_utf16("\xFE\xFF"));
  EXPECT_FALSE(begins_as_utf16("g1\0\xFF\xFE"s));
  EXPECT_FALSE(begins_as_utf16("\xFF\xFE" + std::string(70, 'x') + "\0"s));  // too far to tell
}

TEST(StoreModel, NamesShownInAMessageAndInJson) {
  EXPECT_EQ(quoted("a\tb\\\r\n\x01\xff"), "'a\\tb\\\\\\r\\n\\x01\\xff'");
  // Windows' paths as Windows writes them: a backslash single unless it would read as an escape.
#ifdef _WIN32
  EXPECT_EQ(quoted("C:\\site\\zel\\new\\x\\\\y\\\xe9\\"), "'C:\\site\\zel\\\\new\\\\x\\\\\\y\\\\\\xe9\\'");
#else
  EXPECT_EQ(quoted("C:\\site\\new"), "'C:\\\\site\\\\new'");
#endif
  struct Case {
    std::string bytes;
    std::string json;
  };
  const std::vector<Case> cases{
      {"plain", R"("plain")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\r\n\t\x01\x1f\x7f", "\"\\r\\n\\t\\u0001\\u001f\x7f\""},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\x94", "\"\xc3\xa9t\xc3\xa9 \xe2\x80\x94\""},  // UTF-8 as it is
      {"\xff\xc3", R"("\udcff\udcc3")"},                                         // no UTF-8: each byte
      {"\xc0\xaf\xed\xa0\x80", R"("\udcc0\udcaf\udced\udca0\udc80")"},           // overlong, surrogate
      {"\xf4\x90\x80\x80", R"("\udcf4\udc90\udc80\udc80")"},                     // past U+10FFFF
      {"\0"s, R"("\u0000")"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_string(c.bytes), c.json) << printable(c.bytes);
}

}  // namespace
// A page's UTF-8 to the store's encoding and back, and a path of the store's bytes that the
// libraries and std::filesystem reach: the euro sign is 0x80 in code page 1252, which a path
// made from the bytes themselves would take for U+0080 on Windows.
TEST(StoreModel, NamesGoToTheStoresEncodingAndBackAndReachTheirFiles) {
#ifdef _WIN32
  const std::string stored = "\x80uro \xe9";  // code page 1252, the tests' own
#else
  const std::string stored = "\xe2\x82\xacuro \xc3\xa9";
#endif
  const std::string utf8 = "\xe2\x82\xacuro \xc3\xa9";
  std::string why;
  EXPECT_EQ(from_utf8(utf8, why), stored);
  EXPECT_EQ(why, "");
  EXPECT_EQ(to_utf8(stored), utf8);
#ifdef _WIN32
  EXPECT_EQ(from_utf8("\xc5\x81\xc3\xb3"
                      "d\xc5\xba",
                      why),
            "");  // Lodz with its own letters
  EXPECT_EQ(why, "holds U+0141, which code page 1252 cannot hold");
  EXPECT_EQ(from_utf8("\xff", why), "");
  EXPECT_EQ(why, "is no UTF-8 text");
#endif
  const test::TempDir dir;
  const std::filesystem::path file = dir.path() / std::filesystem::path(u8"\u20acuro \u00e9");
  test::write_bytes(file, "g1\r\n");
  const std::string bytes = (dir.path() / "x").string();  // an ASCII directory, then the stored name
  std::vector<std::string> lines;
  const auto read = for_each_line(store_path(bytes.substr(0, bytes.size() - 1) + stored), [&](const Line& line) {
    lines.emplace_back(line.text);
    return true;
  });
  EXPECT_EQ(read.outcome, LinesOutcome::read);
  EXPECT_EQ(lines, std::vector<std::string>{"g1"});
}

}  // namespace zel::store
