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
  // Moves the held file between two names of the test's directory.
  int move(const platform::FileDescriptor& held, const char* from, const char* to) const {
    std::string set_aside;
    const int moved = platform::move_held(held.get(), opened.get(), from, opened.get(), to, set_aside);
    EXPECT_EQ(set_aside, "");
    return moved;
  }

  // The test's directory opened in its parent, as the store's directories are: a move flushes it.
  static int open_in_parent(const fs::path& path) {
    const platform::FileDescriptor parent{platform::open_directory(platform::path_bytes(path.parent_path()).c_str())};
    return platform::open_directory_at(parent.get(), platform::path_bytes(path.filename()).c_str());
  }

  test::TempDir dir;
  platform::FileDescriptor opened{open_in_parent(dir.path())};
};

TEST_F(HeldFile, TheHeldFileIsMovedAndNeverReplacesAnother) {
  test::write_bytes(dir.path() / "staged", "P");
  platform::FileDescriptor held(platform::open_held(opened.get(), "staged"));
  ASSERT_TRUE(held.valid());
  test::write_bytes(dir.path() / "taken", "T");
  EXPECT_EQ(move(held, "staged", "taken"), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_bytes(dir.path() / "taken"), "T");
  ASSERT_EQ(move(held, "staged", "filed"), 0);
  ASSERT_EQ(held.close(), 0);  // on Windows, only then may others open it without sharing its deletion
  EXPECT_EQ(read_bytes(dir.path() / "filed"), "P");
  EXPECT_FALSE(fs::exists(dir.path() / "staged"));
}

TEST_F(HeldFile, OnlyARegularFileIsHeld) {
  fs::create_directory(dir.path() / "directory");
  EXPECT_EQ(platform::open_held(opened.get(), "directory"), -1);
  EXPECT_EQ(errno, platform::error_not_regular_file);
  EXPECT_EQ(platform::open_held(opened.get(), "missing"), -1);
  EXPECT_EQ(errno, ENOENT);
}

#ifndef _WIN32  // wine cannot make a symbolic link (on Windows the directory is held as itself)
// A group directory that is a link is never opened, so nothing is moved into it: the file would
// land wherever it leads.
TEST_F(HeldFile, ADirectoryThatIsALinkIsNeverOpenedToMoveInto) {
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink("elsewhere", dir.path() / "group");
  EXPECT_EQ(platform::open_directory_at(opened.get(), "group"), -1);
  EXPECT_EQ(errno, platform::error_symbolic_link);
  test::write_bytes(dir.path() / "file", "F");
  EXPECT_EQ(platform::open_directory_at(opened.get(), "file"), -1);
  EXPECT_EQ(errno, ENOTDIR);
  platform::FileDescriptor real(platform::open_directory_at(opened.get(), "elsewhere"));
  EXPECT_TRUE(real.valid());
}
#endif

// Another file put at the held file's name: Windows refuses to rename or delete the held file,
// so the held one is what moves; POSIX lets the name change, and the move puts the other back.
TEST_F(HeldFile, AnotherFileAtTheNameIsNeverMoved) {
  test::write_bytes(dir.path() / "staged", "P");
  test::write_bytes(dir.path() / "other", "Q");
  platform::FileDescriptor held(platform::open_held(opened.get(), "staged"));
  ASSERT_TRUE(held.valid());
  std::error_code error;
  fs::rename(dir.path() / "staged", dir.path() / "away", error);
  if (!error) fs::rename(dir.path() / "other", dir.path() / "staged", error);
#ifdef _WIN32
  EXPECT_TRUE(error) << "the held file could be renamed";
  EXPECT_FALSE(fs::remove(dir.path() / "staged", error));
  ASSERT_EQ(move(held, "staged", "filed"), 0);
  ASSERT_EQ(held.close(), 0);
  EXPECT_EQ(read_bytes(dir.path() / "filed"), "P");
#else
  ASSERT_FALSE(error) << error.message();
  EXPECT_EQ(move(held, "staged", "filed"), -1);
  EXPECT_EQ(errno, platform::error_replaced);
  EXPECT_FALSE(fs::exists(dir.path() / "filed"));
  EXPECT_EQ(read_bytes(dir.path() / "staged"), "Q");
#endif
}

}  // namespace
}  // namespace zel
