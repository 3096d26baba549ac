// The seam's rules for a path: the directory that holds an entry, and what stands at a name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/name_rules.h"
#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

TEST(SeamPaths, TheParentDirectoryIsThePartBeforeTheLastSeparator) {
  struct Case {
    const char* path;
    const char* parent;
  };
  std::vector<Case> cases{
      {"../zeldata/Dobby", "../zeldata"},
      {"../zeldata/DobbyList/g1", "../zeldata/DobbyList"},
      {"g1", "."},
      {"/Dobby", "/"},  // the root keeps its separator
      {"a//b", "a/"},
  };
#ifdef _WIN32
  cases.push_back({"..\\zeldata\\Dobby", "..\\zeldata"});
  cases.push_back({"C:\\Dobby", "C:\\"});  // "C:" alone would be the drive's working directory
  cases.push_back({"C:/Dobby", "C:/"});
#else
  cases.push_back({"a\\b", "."});  // a backslash is part of a name
#endif
  for (const Case& c : cases) EXPECT_EQ(platform::parent_directory(c.path), c.parent) << c.path;
}

TEST(SeamPaths, OneLookTellsWhatStandsAtAName) {
  const test::TempDir dir;
  test::write_bytes(dir.path() / "file", "12345");
  std::filesystem::create_directory(dir.path() / "directory");
  const std::string root = platform::path_bytes(dir.path());
  const auto at = [&](const char* name, bool follow = false) {
    return platform::examine_file_at(platform::working_directory, (root + "/" + name).c_str(), follow);
  };
  const platform::FileStatus file = at("file");
  EXPECT_EQ(file.kind, platform::FileKind::regular);
  EXPECT_EQ(file.size, 5U);
  EXPECT_GT(file.modified, 0);
  EXPECT_FALSE(file.symbolic_link);
  EXPECT_EQ(at("directory").kind, platform::FileKind::directory);
  const platform::FileStatus missing = at("nothing");
  EXPECT_EQ(missing.kind, platform::FileKind::missing);
  EXPECT_EQ(missing.error, 0);
  EXPECT_EQ(at("file/below").kind, platform::FileKind::missing);  // ENOTDIR
  // An entry of an open directory is looked at where it stands.
  const int open = platform::open_directory(root.c_str());
  ASSERT_GE(open, 0);
  EXPECT_EQ(platform::examine_file_at(open, "file").size, 5U);
  platform::close_file(open);
#ifndef _WIN32
  std::filesystem::create_symlink("file", dir.path() / "link");
  const platform::FileStatus link = at("link");
  EXPECT_EQ(link.kind, platform::FileKind::other);
  EXPECT_TRUE(link.symbolic_link);
  const platform::FileStatus followed = at("link", true);
  EXPECT_EQ(followed.kind, platform::FileKind::regular);
  EXPECT_FALSE(followed.symbolic_link);
#endif
}

}  // namespace
}  // namespace zel
