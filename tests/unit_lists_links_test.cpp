// A list that is a symbolic link: an append never follows it, a reading follows it only when asked;
// a store file is opened beneath the store root with no link followed at any of its names.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/lists.h"
#include "zel/store_file.h"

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

// A store of Dobby/g1/f with a file outside it; each case plants one link or oddity on the way.
TEST(StoreFileLinks, NoLinkIsFollowedAtAnyName) {
  struct Case {
    const char* why;
    void (*plant)(const fs::path& store);
    LinesOutcome outcome;
  };
  const Case cases[] = {
      {"as it should be", [](const fs::path&) {}, LinesOutcome::read},
      {"a link at the store directory",
       [](const fs::path& store) {
         fs::rename(store / "Dobby", store / "elsewhere");
         fs::create_directory_symlink("elsewhere", store / "Dobby");
       },
       LinesOutcome::symbolic_link},
      {"a link at the group directory",
       [](const fs::path& store) {
         fs::rename(store / "Dobby/g1", store / "elsewhere");
         fs::create_directory_symlink("../elsewhere", store / "Dobby/g1");
       },
       LinesOutcome::symbolic_link},
      {"a link at the file",
       [](const fs::path& store) {
         fs::remove(store / "Dobby/g1/f");
         fs::create_symlink("../../../outside", store / "Dobby/g1/f");
       },
       LinesOutcome::symbolic_link},
      {"a directory at the file",
       [](const fs::path& store) {
         fs::remove(store / "Dobby/g1/f");
         fs::create_directory(store / "Dobby/g1/f");
       },
       LinesOutcome::not_regular},
      {"nothing at the file", [](const fs::path& store) { fs::remove(store / "Dobby/g1/f"); }, LinesOutcome::missing},
      {"a file at the group directory",
       [](const fs::path& store) {
         fs::remove_all(store / "Dobby/g1");
         test::write_bytes(store / "Dobby/g1", "x");
       },
       LinesOutcome::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const test::TempDir dir;
    test::write_bytes(dir.path() / "outside", "secret\r\n");
    fs::create_directories(dir.path() / "real/Dobby/g1");
    test::write_bytes(dir.path() / "real/Dobby/g1/f", "a\r\nb\n");
    fs::create_directory_symlink("real", dir.path() / "store");  // the store root itself may be a link
    c.plant(dir.path() / "real");
    StoreFile file = open_store_file(dir.path() / "store", {"Dobby", "g1", "f"});
    EXPECT_EQ(file.outcome(), c.outcome);
    EXPECT_EQ(file.ok(), c.outcome == LinesOutcome::read);
    std::string lines;
    const LinesRead read = for_each_line(file, [&](const Line& line) {
      lines.append(line.text).append("|");
      return true;
    });
    EXPECT_EQ(read.outcome, c.outcome);
    EXPECT_EQ(lines, c.outcome == LinesOutcome::read ? "a|b|" : "");
    if (file.ok()) {
      EXPECT_EQ(file.facts().size, 5u);
    }
  }
  // A name that would climb or cross a directory is never looked up.
  const test::TempDir dir;
  fs::create_directories(dir.path() / "Dobby/g1");
  test::write_bytes(dir.path() / "Dobby/g1/f", "x");
  for (const std::string_view name : {"..", ".", "", "g1/f", "g1\\f"}) {
    const StoreFile file = open_store_file(dir.path(), {"Dobby", name});
    EXPECT_EQ(file.outcome(), LinesOutcome::failed) << name;
    EXPECT_EQ(file.error(), EINVAL) << name;
  }
}

}  // namespace
}  // namespace zel
