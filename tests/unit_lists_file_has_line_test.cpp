// The presence test on list files: whole lines, line ends, long lines and block boundaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/file_bytes.h"
#include "support/line_rule.h"
#include "support/temp_dir.h"
#include "zel/lists.h"

namespace zel {
namespace {

using test::write_bytes;

using test::reference_has_line;

struct Case {
  const char* name;
  std::string content;
  std::string text;
  int expected;
};

class FileHasLine : public ::testing::Test {
 protected:
  test::TempDir dir;
  std::filesystem::path list = dir.path() / "list";
};

TEST_F(FileHasLine, ComparesWholeLines) {
  const std::string long_line(300, 'L');
  const Case cases[] = {
      {"CR LF line", "g1\r\n", "g1", 1},
      {"LF line", "g1\n", "g1", 1},
      {"unended last line", "a\r\ng1", "g1", 1},
      {"later line", "a\r\nb\r\ng1\r\nc\r\n", "g1", 1},
      {"prefix of a line", "g10\r\n", "g1", -1},
      {"suffix of a line", "xg1\r\n", "g1", -1},
      {"longer than the line", "g\r\n", "g1", -1},
      {"case differs", "G1\r\n", "g1", -1},
      {"trailing space differs", "g1 \r\n", "g1", -1},
      {"text with trailing space", "g1\r\n", "g1 ", -1},
      {"a stray CR belongs to the line", "ab\rcd\r\n", "ab", -1},
      {"a stray CR matched as part of the line", "ab\rcd\r\n", "ab\rcd", 1},
      {"CR at the end of the file belongs to the line", "ab\r", "ab", -1},
      {"two CRs: one is the line end", "ab\r\r\n", "ab\r", 1},
      {"two CRs: the line is not the bare text", "ab\r\r\n", "ab", -1},
      {"a text ending in CR is not the line its CR ends", "ab\r\n", "ab\r", -1},
      {"empty file", "", "g1", -1},
      {"empty text, empty line", "a\r\n\r\nb\r\n", "", 1},
      {"empty text, empty first line", "\na\n", "", 1},
      {"empty text, CR LF only", "\r\n", "", 1},
      {"empty text, no empty line", "a\r\nb", "", -1},
      {"empty text, empty file", "", "", -1},
      {"empty text, a lone CR is no empty line", "a\n\r", "", -1},
      {"text with LF is never found", "a\nb\n", "a\nb", -1},
      {"long line whole", "x\r\n" + long_line + "\r\n", long_line, 1},
      {"long line's first 255 characters", long_line + "\r\n", long_line.substr(0, 255), -1},
      {"long line's tail", long_line + "\r\n", long_line.substr(255), -1},
      {"text of exactly 255 characters", std::string(255, 'k') + "\r\n", std::string(255, 'k'), 1},
      {"empty piece after 255 characters", std::string(255, 'k') + "\r\n", "", -1},
  };
  for (const Case& c : cases) {
    write_bytes(list, c.content);
    EXPECT_EQ(file_has_line(list, c.text), c.expected) << c.name;
    EXPECT_EQ(reference_has_line(c.content, c.text), c.expected == 1) << "reference disagrees: " << c.name;
  }
}

TEST_F(FileHasLine, UnreadableFilesHoldNoLines) {
  EXPECT_EQ(file_has_line(dir.path() / "missing", "g1"), -1);
  EXPECT_EQ(file_has_line(dir.path(), ""), -1);  // a directory
}

// Lines that straddle the scanner's read blocks must be judged like any other: every position of
// the text and of its line end around the first block boundaries, for short and long texts.
TEST_F(FileHasLine, AgreesWithTheLineRuleAcrossBlockBoundaries) {
  std::mt19937 random(20261220);
  const std::string texts[] = {"", "g1", "f0000123abcd", std::string(1000, 'q'), std::string(200000, 'w')};
  const std::size_t boundaries[] = {128 * 1024, 2 * 128 * 1024 - 1002, 400004};
  const char* ends[] = {"\r\n", "\n", "\r", "", "x\r\n"};
  for (const std::string& text : texts) {
    // Filler lines that begin like the text, so that near misses abound; made once per text and
    // boundary (building them is most of the test's time under the sanitizers).
    const std::string near_miss = text.substr(0, std::min<std::size_t>(text.size() / 2, 64));
    for (std::size_t boundary : boundaries) {
      const std::size_t first_at = boundary - std::min(boundary, text.size() / 2);
      std::string filler;
      while (filler.size() + near_miss.size() + 6 < first_at) {
        filler += near_miss + std::to_string(random() % 1000) + "\r\n";
      }
      for (int shift = -4; shift <= 4; ++shift) {
        for (const char* end : ends) {
          const std::size_t at = first_at + static_cast<std::size_t>(shift + 4);
          std::string content = filler;
          content.append(at - content.size(), 'z');
          content += '\n';
          content += text;
          content += end;
          if (random() % 2 == 0) content += "tail\r\n";
          write_bytes(list, content);
          const bool expected = reference_has_line(content, text);
          ASSERT_EQ(file_has_line(list, text), expected ? 1 : -1)
              << "text length " << text.size() << ", boundary " << boundary << ", shift " << shift << ", end '" << end
              << "'";
        }
      }
    }
  }
}

}  // namespace
}  // namespace zel
