// The seam's held file: what is moved is the file that was opened and checked, on both systems.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

class HeldFile : public ::testing::Test {
 protected:
  [[nodiscard]] std::string path(const char* name) const { return platform::path_bytes(dir.path() / name); }

  test::TempDir dir;
};

TEST_F(HeldFile, TheHeldFileIsMovedAndNeverReplacesAnother) {
  test::write_bytes(dir.path() / "staged", "P");
  platform::FileDescriptor held(platform::open_held(path("staged").c_str()));
  ASSERT_TRUE(held.valid());
  test::write_bytes(dir.path() / "taken", "T");
  EXPECT_EQ(platform::move_held(held.get(), path("staged").c_str(), path("taken").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_bytes(dir.path() / "taken"), "T");
  ASSERT_EQ(platform::move_held(held.get(), path("staged").c_str(), path("filed").c_str()), 0);
  ASSERT_EQ(held.close(), 0);  // on Windows, only then may others open it without sharing its deletion
  EXPECT_EQ(read_bytes(dir.path() / "filed"), "P");
  EXPECT_FALSE(fs::exists(dir.path() / "staged"));
}

TEST_F(HeldFile, OnlyARegularFileIsHeld) {
  fs::create_directory(dir.path() / "directory");
  EXPECT_EQ(platform::open_held(path("directory").c_str()), -1);
  EXPECT_EQ(errno, platform::error_not_regular_file);
  EXPECT_EQ(platform::open_held(path("missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

#ifndef _WIN32  // wine cannot make a symbolic link (on Windows the directory is held as itself)
// A group directory that is a link is never moved into: the file would land wherever it leads.
TEST_F(HeldFile, NothingIsMovedIntoADirectoryThatIsALink) {
  test::write_bytes(dir.path() / "staged", "P");
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink("elsewhere", dir.path() / "group");
  platform::FileDescriptor held(platform::open_held(path("staged").c_str()));
  ASSERT_TRUE(held.valid());
  const std::string target = platform::path_bytes(dir.path() / "group" / "filed");
  EXPECT_EQ(platform::move_held(held.get(), path("staged").c_str(), target.c_str()), -1);
  EXPECT_EQ(errno, platform::error_symbolic_link);
  ASSERT_EQ(held.close(), 0);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  EXPECT_EQ(read_bytes(dir.path() / "staged"), "P");
}
#endif

// Another file put at the held file's name: Windows refuses to rename or delete the held file,
// so the held one is what moves; POSIX lets the name change, and the move puts the other back.
TEST_F(HeldFile, AnotherFileAtTheNameIsNeverMoved) {
  test::write_bytes(dir.path() / "staged", "P");
  test::write_bytes(dir.path() / "other", "Q");
  platform::FileDescriptor held(platform::open_held(path("staged").c_str()));
  ASSERT_TRUE(held.valid());
  std::error_code error;
  fs::rename(dir.path() / "staged", dir.path() / "away", error);
  if (!error) fs::rename(dir.path() / "other", dir.path() / "staged", error);
#ifdef _WIN32
  EXPECT_TRUE(error) << "the held file could be renamed";
  EXPECT_FALSE(fs::remove(dir.path() / "staged", error));
  ASSERT_EQ(platform::move_held(held.get(), path("staged").c_str(), path("filed").c_str()), 0);
  ASSERT_EQ(held.close(), 0);
  EXPECT_EQ(read_bytes(dir.path() / "filed"), "P");
#else
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(platform::move_held(held.get(), path("staged").c_str(), path("filed").c_str()), -1);
  EXPECT_EQ(errno, platform::error_replaced);
  EXPECT_FALSE(fs::exists(dir.path() / "filed"));
  EXPECT_EQ(read_bytes(dir.path() / "staged"), "Q");
#endif
}

}  // namespace
}  // namespace zel
