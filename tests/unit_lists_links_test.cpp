// A list that is a symbolic link: an append never follows it, a reading follows it only when asked.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/lists.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

TEST(ListLinks, AnAppendNeverFollowsALinkAndAReadingOnlyWhenAsked) {
  const test::TempDir dir;
  test::write_bytes(dir.path() / "outside", "secret\r\n");
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink("real", dir.path() / "store");  // a link above the list is followed
  const auto list = dir.path() / "store/g1";
  fs::create_symlink("../outside", dir.path() / "real/g1");

  for (const char* text : {"f1", "secret"}) {
    errno = 0;
    EXPECT_FALSE(append_line_if_absent(list, text)) << text;
    EXPECT_EQ(errno, error_symbolic_link) << text;
  }
  EXPECT_EQ(error_text(error_symbolic_link), "it is a symbolic link");
  EXPECT_EQ(test::read_bytes(dir.path() / "outside"), "secret\r\n");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "real/g1"));

  std::string lines;
  const auto gather = [&](const Line& line) {
    lines.append(line.text).append("|");
    return true;
  };
  const LinesRead unfollowed = for_each_line(list, gather, LineLimits{.follow_link = false});
  EXPECT_EQ(unfollowed.outcome, LinesOutcome::symbolic_link);
  EXPECT_EQ(lines, "");
  const LinesRead followed = for_each_line(list, gather);
  EXPECT_EQ(followed.outcome, LinesOutcome::read);
  EXPECT_EQ(lines, "secret|");

  // Where the list stands as a file, through the linked directory above it, both work.
  fs::remove(dir.path() / "real/g1");
  EXPECT_TRUE(append_line_if_absent(list, "f1"));
  lines.clear();
  EXPECT_EQ(for_each_line(list, gather, LineLimits{.follow_link = false}).outcome, LinesOutcome::read);
  EXPECT_EQ(lines, "f1|");
}

}  // namespace
}  // namespace zel
