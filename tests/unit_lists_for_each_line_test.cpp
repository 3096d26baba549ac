// The public line reader against the line rule, wherever its windows cut a line, with and without a cap.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/line_rule.h"
#include "support/temp_dir.h"

#include <zel/lists.h>

namespace zel {
namespace {

using test::ReferenceLine;

const char* end_name(LineEnd end) {
  switch (end) {
    case LineEnd::crlf:
      return "crlf";
    case LineEnd::lf:
      return "lf";
    case LineEnd::none:
      return "none";
  }
  return "?";
}

struct Reading {
  LinesRead result;
  std::vector<ReferenceLine> lines;
  std::vector<bool> cut;
};

Reading read_all(const std::filesystem::path& path, std::size_t cap = 0, std::uint64_t stop_after = 0) {
  Reading reading;
  reading.result = for_each_line(
      path,
      [&](const Line& line) {
        EXPECT_EQ(line.number, reading.lines.size() + 1);
        reading.lines.push_back({std::string(line.text), end_name(line.end)});
        reading.cut.push_back(line.cut);
        return stop_after == 0 || line.number < stop_after;
      },
      LineLimits{cap});
  return reading;
}

// Lists of short and long lines (some longer than two windows), over bytes that make every kind
// of line end and stray CR, so that the 64 KiB windows cut lines, CR LF pairs and empty lines
// everywhere. A cap gives each line's first bytes and says which were cut.
TEST(ForEachLine, AgreesWithTheLineRuleWithAndWithoutACap) {
  test::TempDir dir;
  const auto path = dir.path() / "list";
  std::mt19937 random(1211);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  for (int round = 0; round < 60; ++round) {
    std::string content;
    const std::size_t target = pick(4) == 0 ? pick(64) : 100'000 + pick(200'000);
    while (content.size() < target) {
      const std::size_t length = pick(10) == 0 ? pick(150'000) : pick(12);
      for (std::size_t i = 0; i < length; ++i) content += "ab\r\0c"[pick(5)];
      content += pick(3) == 0 ? "\n" : "\r\n";
    }
    if (pick(2) == 0 && !content.empty())
      content.resize(content.size() - 1 - pick(std::min<std::size_t>(content.size(), 3)));
    test::write_bytes(path, content);
    const std::vector<ReferenceLine> expected = test::reference_lines(content);

    const Reading whole = read_all(path);
    EXPECT_EQ(whole.result.outcome, LinesOutcome::read);
    EXPECT_EQ(whole.result.lines, expected.size());
    ASSERT_EQ(whole.lines, expected) << "round " << round;

    for (const std::size_t cap : {std::size_t{1}, std::size_t{7}, std::size_t{70'000}}) {
      const Reading capped = read_all(path, cap);
      ASSERT_EQ(capped.lines.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        const bool cut = expected[i].text.size() > cap;
        ASSERT_EQ(capped.cut[i], cut) << "round " << round << " line " << i + 1 << " cap " << cap;
        ASSERT_EQ(capped.lines[i].text, expected[i].text.substr(0, cap)) << "line " << i + 1 << " cap " << cap;
        ASSERT_EQ(capped.lines[i].end, expected[i].end) << "line " << i + 1 << " cap " << cap;
      }
    }
  }
}

TEST(ForEachLine, SmallCases) {
  const struct {
    const char* content;
    std::vector<ReferenceLine> lines;
  } cases[] = {
      {"", {}},
      {"\n", {{"", "lf"}}},
      {"\r\n\r\n", {{"", "crlf"}, {"", "crlf"}}},
      {"a\rb\r\n", {{"a\rb", "crlf"}}},
      {"a\r", {{"a\r", "none"}}},  // a CR with no LF after it belongs to the line
      {"a\r\r\n", {{"a\r", "crlf"}}},
      {"f01\r\nf02\nf03", {{"f01", "crlf"}, {"f02", "lf"}, {"f03", "none"}}},
  };
  test::TempDir dir;
  for (const auto& c : cases) {
    test::write_bytes(dir.path() / "list", c.content);
    const Reading reading = read_all(dir.path() / "list");
    EXPECT_EQ(reading.result.outcome, LinesOutcome::read);
    EXPECT_EQ(reading.lines, c.lines) << c.content;
  }
}

TEST(ForEachLine, StopsWhenTheCallbackSaysSo) {
  test::TempDir dir;
  test::write_bytes(dir.path() / "list", "a\r\nb\r\nc\r\n");
  const Reading reading = read_all(dir.path() / "list", 0, 2);
  EXPECT_EQ(reading.result.outcome, LinesOutcome::read);
  EXPECT_EQ(reading.result.lines, 2u);
  EXPECT_EQ(reading.lines, (std::vector<ReferenceLine>{{"a", "crlf"}, {"b", "crlf"}}));
}

// Nothing, a directory and a FIFO (which must not be waited for) are told apart and not read.
TEST(ForEachLine, TellsMissingAndNotRegularApart) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "directory");
  EXPECT_EQ(read_all(dir.path() / "none").result.outcome, LinesOutcome::missing);
  EXPECT_EQ(read_all(dir.path() / "directory").result.outcome, LinesOutcome::not_regular);
#ifndef _WIN32  // FIFOs
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const Reading fifo = read_all(dir.path() / "fifo");
  EXPECT_EQ(fifo.result.outcome, LinesOutcome::not_regular);
  EXPECT_TRUE(fifo.lines.empty());
#endif
}

}  // namespace
}  // namespace zel
