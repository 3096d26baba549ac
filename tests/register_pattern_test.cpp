// The registration in-process: tokens, and what it does when the file system fails under it.
#include "command/register_pattern.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "command/tokens.h"
#include "platform/posix/fault_table.h"
#include "support/file_bytes.h"
#include "support/store.h"

namespace zel {
namespace {

using test::read_bytes;

// Runs the token reader and register_pattern() inside the test process. The fixture stages a file
// holding "P", a test swaps entries of the system call table for lambdas that set errno and return
// -1, and register_f01() gathers the result and the stderr text. The checks then compare that text
// with what is on disk. Failed steps still give result 0; a refused path gives -1.
TEST(Tokens, PositionsAndKeyLengths) {
  const char* site[] = {"filename_arg=f01", "group_arg=g1", "pattern_arg=p1", "comment_arg=a,b", "more"};
  TokenResult read = read_tokens(5, site);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.tokens.file_name, "f01");
  EXPECT_EQ(read.tokens.group, "g1");
  EXPECT_EQ(read.tokens.pattern, "p1");
  EXPECT_EQ(read.tokens.comment, "a,b");

  // Five arguments again, but the extra one now leads instead of trailing. A key with nothing
  // after its '=' reads as an empty value, not as an error.
  const char* typed[] = {"/bin/dobby-register", "filename_arg=f02", "group_arg=", "pattern_arg=", "comment_arg="};
  read = read_tokens(5, typed);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.tokens.file_name, "f02");
  EXPECT_EQ(read.tokens.group, "");

  const char* none[] = {nullptr};
  EXPECT_EQ(read_tokens(0, none).error,
            "expected 4 tokens (filename_arg= group_arg= pattern_arg= comment_arg=), got 0");
}

class RegisterFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    dirs = make_data_dirs(store.data().string() + "/");
    store.stage("P");
  }
  // The table outlives the fixture, so a fault left in it would reach the next test in this
  // process.
  void TearDown() override { platform::system_calls() = platform::real_system_calls(); }

  // Each call overwrites `err`, so a test that registers twice sees only the messages of the
  // latest call.
  int register_f01() {
    ::testing::internal::CaptureStderr();
    const int result = register_pattern("f01", "g1", "p1", "c", dirs);
    err = ::testing::internal::GetCapturedStderr();
    return result;
  }

  test::Store store;
  DataDirs dirs;
  std::string err;
};

TEST_F(RegisterFaults, WithoutANoReplaceRenameTheMoveFallsBackToLink) {
  // EINVAL is what Linux answers when the file system does not support the rename flag; the next
  // test uses ENOSYS, the answer of a kernel without the call.
  platform::system_calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = EINVAL;
    return -1;
  };
  EXPECT_EQ(register_f01(), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
  EXPECT_FALSE(std::filesystem::exists(store.staged()));

  // The fallback never replaces either.
  store.stage("Q");
  // The name f01 is taken by now, so link() fails with EEXIST: both files must keep their bytes.
  EXPECT_EQ(register_f01(), 0);
  EXPECT_NE(err.find("File exists"), std::string::npos) << err;
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
  EXPECT_EQ(read_bytes(store.staged()), "Q");
}

TEST_F(RegisterFaults, AFailedUnlinkAfterLinkLeavesTheStagedFileAlone) {
  platform::system_calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = ENOSYS;
    return -1;
  };
  platform::system_calls().unlink = [](const char* path) {
    // Only the staged name fails to unlink. Other paths reach the real call, because the new link
    // f01 has to be removable for the check below that it is gone.
    if (std::string_view(path).ends_with("FileData")) {
      errno = EACCES;
      return -1;
    }
    return platform::real_system_calls().unlink(path);
  };
  EXPECT_EQ(register_f01(), 0);
  EXPECT_NE(err.find("cannot move"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(store.data() / "Dobby/g1/f01"));
  EXPECT_EQ(read_bytes(store.staged()), "P");
}

TEST_F(RegisterFaults, EveryFailedStepIsOneLineAndTheResultStaysZero) {
  platform::system_calls().fsync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_EQ(register_f01(), 0);
  const std::string data = store.data().string();
  // The whole text is compared, so the order counts too: three list files first, then three
  // directories, with no step skipped after an earlier failure.
  EXPECT_EQ(err, "dobby-register: cannot add 'g1' to '" + data + "/Dobby/dobegrouplist': Input/output error\n" +
                     "dobby-register: cannot add 'f01' to '" + data + "/DobbyFile/g1': Input/output error\n" +
                     "dobby-register: cannot add 'f01,g1,c' to '" + data + "/DobbyList/g1': Input/output error\n" +
                     "dobby-register: cannot flush directory '" + data + "/Dobby/': Input/output error\n" +
                     "dobby-register: cannot flush directory '" + data + "/Dobby/g1': Input/output error\n" +
                     "dobby-register: cannot flush directory '" + data + "/SetValueFile/': Input/output error\n");
}

TEST_F(RegisterFaults, AFileWhereTheGroupDirectoryBelongsIsReported) {
  // With a regular file under the name g1, mkdir meets EEXIST and the move through it meets
  // ENOTDIR.
  test::write_bytes(store.data() / "Dobby/g1", "not a directory");
  EXPECT_EQ(register_f01(), 0);
  const std::string data = store.data().string();
  EXPECT_EQ(err, "dobby-register: cannot create directory '" + data + "/Dobby/g1': File exists\n" +
                     "dobby-register: cannot move '" + data + "/SetValueFile/FileData' to '" + data +
                     "/Dobby/g1/f01': Not a directory\n");
  EXPECT_EQ(read_bytes(store.staged()), "P");
}

TEST_F(RegisterFaults, APathHoldingANulByteIsRefused) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length; as a plain C string it would end at the NUL and
  // add only "/x".
  dirs = make_data_dirs(store.data().string() + "/x\0y/"s);
  EXPECT_EQ(register_f01(), -1);
  EXPECT_EQ(err, "dobby-register: refused: a path of the data store holds a NUL byte\n");
}

}  // namespace
}  // namespace zel
