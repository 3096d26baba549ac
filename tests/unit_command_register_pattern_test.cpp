// The registration in-process: tokens, and what it does when the file system fails under it.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "command/register_pattern.h"
#include "command/status_file.h"
#include "command/tokens.h"
#include "platform/posix/fault_table.h"
#include "support/file_bytes.h"
#include "support/store.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

using test::read_bytes;

TEST(Tokens, PositionsAndKeyLengths) {
  const char* site[] = {"filename_arg=f01", "group_arg=g1", "pattern_arg=p1", "comment_arg=a,b", "more"};
  TokenResult read = read_tokens(5, site);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.tokens.file_name, "f01");
  EXPECT_EQ(read.tokens.group, "g1");
  EXPECT_EQ(read.tokens.pattern, "p1");
  EXPECT_EQ(read.tokens.comment, "a,b");

  const char* typed[] = {"/bin/dobby-register", "filename_arg=f02", "group_arg=", "pattern_arg=", "comment_arg="};
  read = read_tokens(5, typed);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.tokens.file_name, "f02");
  EXPECT_EQ(read.tokens.group, "");

  // The site's order broken: position 0 holds another token, which is named, not counted.
  const char* swapped[] = {"group_arg=g1", "filename_arg=f01", "pattern_arg=p1", "comment_arg=c"};
  EXPECT_EQ(read_tokens(4, swapped).error, "token 0 is 'group_arg=g1'; expected 'filename_arg=...'");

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
  void TearDown() override { platform::system_calls() = platform::real_system_calls(); }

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
  platform::system_calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = EINVAL;
    return -1;
  };
  EXPECT_EQ(register_f01(), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
  EXPECT_FALSE(std::filesystem::exists(store.staged()));

  // The fallback never replaces either: the link finds the target that another run filed.
  store.stage("Q");
  EXPECT_EQ(platform::move_noreplace(store.staged().c_str(), (store.data() / "Dobby/g1/f01").c_str()), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
  EXPECT_EQ(read_bytes(store.staged()), "Q");
}

TEST_F(RegisterFaults, AFailedUnlinkAfterLinkLeavesTheStagedFileAlone) {
  platform::system_calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
    errno = ENOSYS;
    return -1;
  };
  platform::system_calls().unlinkat = [](int dir, const char* path, int flags) {
    if (std::string_view(path).ends_with("FileData")) {
      errno = EACCES;
      return -1;
    }
    return platform::real_system_calls().unlinkat(dir, path, flags);
  };
  EXPECT_EQ(register_f01(), -1);
  EXPECT_NE(err.find("cannot move"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(store.data() / "Dobby/g1/f01"));
  EXPECT_EQ(read_bytes(store.staged()), "P");
}

// A share that refuses the no-replace rename and the link alike: no move there is safe, so every
// run ends −1, naming the lines it leaves without a pattern; a link refused because another run's
// link won is that run's filing. Other errors of the link stand as they are.
TEST_F(RegisterFaults, AShareThatCannotMoveWithoutReplacingIsSaidPlainly) {
  static int rename_error = 0;
  static int link_error = 0;
  static bool other_run_wins = false;
  static std::filesystem::path target_path;  // where another run's link wins
  struct Case {
    int rename_error;
    int link_error;
    bool other_run_wins;
    int result;
    std::string err;     // after "dobby-register: "; {data} is the store's data directory
    std::string target;  // the target's bytes afterwards, "" when none stands there
  };
  const std::string lost =
      "cannot move '{data}/SetValueFile/FileData' to '{data}/Dobby/g1/f01': this file system cannot move a file "
      "without replacing one; nothing is filed, and these lines stay without their pattern: 'g1' in "
      "'{data}/Dobby/dobegrouplist', 'f01' in '{data}/DobbyFile/g1', 'f01,g1,c' in '{data}/DobbyList/g1'\n";
  const std::string meanwhile =
      "'{data}/Dobby/g1/f01' was filed meanwhile; the staged '{data}/SetValueFile/FileData' stays where it is\n";
  const Case cases[] = {
      {EINVAL, EPERM, false, -1, lost, ""},
      {ENOTSUP, EINVAL, false, -1, lost, ""},
      {ENOSYS, ENOTSUP, false, -1, lost, ""},
      {EINVAL, ENOSYS, false, -1, lost, ""},
      {EINVAL, EPERM, true, 0, meanwhile, "Q"},
      {EINVAL, EACCES, false, -1,
       "cannot move '{data}/SetValueFile/FileData' to '{data}/Dobby/g1/f01': Permission denied\n", ""},
  };
  for (const Case& c : cases) {
    test::Store fresh;
    dirs = make_data_dirs(fresh.data().string() + "/");
    fresh.stage("P");
    target_path = fresh.data() / "Dobby/g1/f01";
    rename_error = c.rename_error;
    link_error = c.link_error;
    other_run_wins = c.other_run_wins;
    platform::system_calls().renameat2 = [](int, const char*, int, const char*, unsigned) {
      errno = rename_error;
      return -1;
    };
    platform::system_calls().linkat = [](int, const char*, int, const char*, int) {
      if (other_run_wins) test::write_bytes(target_path, "Q");
      errno = link_error;
      return -1;
    };
    const std::string scene = std::to_string(c.rename_error) + "/" + std::to_string(c.link_error);
    EXPECT_EQ(register_f01(), c.result) << scene;
    std::string expected = "dobby-register: " + c.err;
    for (auto at = expected.find("{data}"); at != std::string::npos; at = expected.find("{data}")) {
      expected.replace(at, 6, fresh.data().string());
    }
    EXPECT_EQ(err, expected) << scene;
    const auto filed = fresh.data() / "Dobby/g1/f01";
    EXPECT_EQ(std::filesystem::exists(filed) ? read_bytes(filed) : "", c.target) << scene;
    EXPECT_EQ(read_bytes(fresh.staged()), "P") << scene;
    EXPECT_EQ(read_bytes(fresh.data() / "DobbyFile/g1"), "f01\r\n") << scene;
    EXPECT_EQ(read_bytes(fresh.data() / "DobbyList/g1"), "f01,g1,c\r\n") << scene;
    platform::system_calls() = platform::real_system_calls();
  }
}

// A failed step is one line, keeps the pattern staged (nothing is filed without its records) and
// makes the result −1; lists cut back to what they held. (A connection error ends the run at its
// first step: below.)
TEST_F(RegisterFaults, EveryFailedStepIsOneLineAndTheResultIsMinusOne) {
  platform::system_calls().fsync = [](int) {
    errno = ENOSPC;
    return -1;
  };
  EXPECT_EQ(register_f01(), -1);
  const std::string data = store.data().string();
  EXPECT_EQ(err, "dobby-register: cannot add 'g1' to '" + data + "/Dobby/dobegrouplist': No space left on device\n" +
                     "dobby-register: cannot add 'f01' to '" + data + "/DobbyFile/g1': No space left on device\n" +
                     "dobby-register: cannot add 'f01,g1,c' to '" + data + "/DobbyList/g1': No space left on device\n" +
                     "dobby-register: cannot flush directory '" + data + "/Dobby/': No space left on device\n");
  EXPECT_EQ(read_bytes(store.data() / "DobbyList/g1"), "");
  EXPECT_EQ(read_bytes(store.staged()), "P");

  // Once the fault is gone, the same registration completes.
  platform::system_calls() = platform::real_system_calls();
  EXPECT_EQ(register_f01(), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_bytes(store.data() / "DobbyList/g1"), "f01,g1,c\r\n");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
}

// Each flush that "0" relies on, failing in turn, fails the run; the run after it completes.
TEST_F(RegisterFaults, AFailedFlushOfADirectoryItReliesOnIsAFailedStep) {
  static std::filesystem::path failing;
  for (const char* directory : {"Dobby/", "DobbyFile/", "DobbyList/", "Dobby/g1", "SetValueFile/"}) {
    test::Store fresh;
    dirs = make_data_dirs(fresh.data().string() + "/");
    fresh.stage("O");
    ASSERT_EQ(register_pattern("f00", "g1", "p1", "c", dirs), 0);  // the lists exist: appends flush no directory
    fresh.stage("P");
    failing = std::filesystem::canonical(fresh.data()) / std::filesystem::path(directory).parent_path();
    if (std::string_view(directory) == "Dobby/g1") failing = std::filesystem::canonical(fresh.data()) / directory;
    platform::system_calls().fsync = [](int fd) {
      std::error_code error;
      if (std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error) == failing) {
        errno = EDQUOT;
        return -1;
      }
      return platform::real_system_calls().fsync(fd);
    };
    EXPECT_EQ(register_f01(), -1) << directory;
    // The pattern's entry is flushed by the move itself, which is then undone.
    const std::string data = fresh.data().string();
    EXPECT_EQ(err,
              std::string_view(directory) == "Dobby/g1"
                  ? "dobby-register: cannot move '" + data + "/SetValueFile/FileData' to '" + data +
                        "/Dobby/g1/f01': Disk quota exceeded\n"
                  : "dobby-register: cannot flush directory '" + data + "/" + directory + "': Disk quota exceeded\n");
    platform::system_calls() = platform::real_system_calls();
    EXPECT_EQ(register_f01(), 0) << directory;
    EXPECT_EQ(read_bytes(fresh.data() / "Dobby/g1/f01"), "P") << directory;
  }
}

TEST_F(RegisterFaults, AFileWhereTheGroupDirectoryBelongsIsReported) {
  test::write_bytes(store.data() / "Dobby/g1", "not a directory");
  EXPECT_EQ(register_f01(), -1);
  const std::string data = store.data().string();
  EXPECT_EQ(err, "dobby-register: cannot create directory '" + data + "/Dobby/g1': File exists\n");
  EXPECT_EQ(read_bytes(store.staged()), "P");
}

// On a share, a group directory that another host is making can refuse a second mkdir before a
// look-up sees it: the run asks again, and files the pattern.
TEST_F(RegisterFaults, AGroupDirectoryNotYetSeenAfterItsMkdirRefusedIsAskedAgain) {
  static int refusals = 0;
  refusals = 3;
  platform::system_calls().mkdirat = [](int dir, const char* path, mode_t mode) {
    if (std::string_view(path) == "g1" && refusals > 0) {
      --refusals;
      errno = EEXIST;
      return -1;
    }
    return platform::real_system_calls().mkdirat(dir, path, mode);
  };
  EXPECT_EQ(register_f01(), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
}

// Every call the seam makes after the run's first write fails, as when a share's server goes away
// under it: a connection error ends the run with one line that names the store's file system and
// the error, and no line says "refused" (a refusal writes nothing) nor "replaced"; another error is
// said step by step, never as a refusal either. From the start, a connection error writes nothing.
TEST_F(RegisterFaults, AFileSystemLostMidwayIsSaidAsSuchNeverAsARefusal) {
  static int error = 0;
  static bool broken = false;
  static bool break_at_first_write = true;
  auto& calls = platform::system_calls();
  const auto& real = platform::real_system_calls();
  // Each entry fails once `broken`; the first write sets it after it wrote.
  calls.write = [](int fd, const void* data, std::size_t size) -> ssize_t {
    if (broken) return errno = error, -1;
    const ssize_t written = platform::real_system_calls().write(fd, data, size);
    broken = break_at_first_write;
    return written;
  };
  calls.renameat2 = [](int a, const char* b, int c, const char* d, unsigned e) {
    return broken ? (errno = error, -1) : platform::real_system_calls().renameat2(a, b, c, d, e);
  };
  calls.linkat = [](int a, const char* b, int c, const char* d, int e) {
    return broken ? (errno = error, -1) : ::linkat(a, b, c, d, e);
  };
  calls.unlinkat = [](int a, const char* b, int c) { return broken ? (errno = error, -1) : ::unlinkat(a, b, c); };
  calls.mkdirat = [](int a, const char* b, mode_t c) { return broken ? (errno = error, -1) : ::mkdirat(a, b, c); };
  calls.flock = [](int a, int b) { return broken ? (errno = error, -1) : ::flock(a, b); };
  calls.fsync = [](int a) { return broken ? (errno = error, -1) : ::fsync(a); };
  calls.ftruncate = [](int a, off_t b) { return broken ? (errno = error, -1) : ::ftruncate(a, b); };
  calls.openat = [](int a, const char* b, int c, mode_t d) {
    return broken ? (errno = error, -1) : platform::real_system_calls().openat(a, b, c, d);
  };
  calls.fstatat = [](int a, const char* b, struct stat* c, int d) {
    return broken ? (errno = error, -1) : ::fstatat(a, b, c, d);
  };
  calls.fstat = [](int a, struct stat* b) { return broken ? (errno = error, -1) : ::fstat(a, b); };
  (void)real;

  platform::MountFacts mount;
  ASSERT_EQ(platform::file_system_of(dirs.dobby_dir.c_str(), mount), 0);
  const std::string lost = "dobby-register: the store's file system " + mount.type + " '" + mount.source + "' at '" +
                           mount.mount_point + "' failed ";
  struct Case {
    int error;
    bool from_the_start;
    bool one_line;
    std::string begins;  // the first line's start
    std::string says;    // what the first line says further on
  };
  const std::string list = "'" + store.data().string() + "/Dobby/dobegrouplist'";
  const Case cases[] = {
      {ENOTCONN, false, true, lost + "adding 'g1' to " + list + ": Transport endpoint is not connected; ",
       "nothing was filed; lines this run added may stand"},
      {ESTALE, false, true, lost + "adding 'g1' to " + list + ": Stale file handle; ", "nothing was filed"},
      {EIO, false, true, lost + "adding 'g1' to " + list + ": Input/output error; ", "nothing was filed"},
      {EHOSTDOWN, false, true, lost + "adding 'g1' to " + list + ": Host is down; ", "nothing was filed"},
      {ETIMEDOUT, true, true, lost + "examining '" + store.data().string() + "/Dobby/': Connection timed out; ",
       "nothing was written"},
      {EACCES, false, false, "dobby-register: cannot add 'g1' to " + list + ": Permission denied", ""},
  };
  for (const Case& c : cases) {
    test::Store fresh;
    dirs = make_data_dirs(fresh.data().string() + "/");
    fresh.stage("P");
    std::string begins = c.begins;
    if (const auto at = begins.find(store.data().string()); at != std::string::npos) {
      begins.replace(at, store.data().string().size(), fresh.data().string());
    }
    error = c.error;
    broken = c.from_the_start;
    break_at_first_write = true;
    EXPECT_EQ(register_f01(), -1) << c.error;
    broken = false;
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
    EXPECT_EQ(err.find("replaced"), std::string::npos) << err;
    EXPECT_EQ(err.rfind(begins, 0), 0U) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    if (c.one_line) {
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
    EXPECT_EQ(read_bytes(fresh.staged()), "P") << c.error;
  }

  // Lost right after the move, at its flush: whether it moved cannot be told, so the run says so,
  // and the next run tells (here the move was undone, so it files the pattern).
  dirs = make_data_dirs(store.data().string() + "/");
  error = ENOTCONN;
  broken = false;
  break_at_first_write = false;
  calls.renameat2 = [](int a, const char* b, int c, const char* d, unsigned e) {
    const int result = platform::real_system_calls().renameat2(a, b, c, d, e);
    broken = true;
    return result;
  };
  EXPECT_EQ(register_f01(), -1);
  broken = false;
  const std::string data = store.data().string();
  EXPECT_EQ(err, lost + "moving '" + data + "/SetValueFile/FileData' to '" + data +
                     "/Dobby/g1/f01': Transport endpoint is not connected; whether the pattern was filed cannot be "
                     "told here: the next run of this registration will tell (it says that the pattern is filed "
                     "already, or files it)\n");
  platform::system_calls() = platform::real_system_calls();
  EXPECT_EQ(register_f01(), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
}

// A staging directory on another mount than Dobby/ could only be moved from by a copy: the run
// refuses before it writes anything.
TEST_F(RegisterFaults, AStagingDirectoryOnAnotherMountIsRefusedBeforeAnyWrite) {
  const test::TempDir elsewhere("/dev/shm");
  test::write_bytes(elsewhere.path() / "FileData", "P");
  dirs.set_value_file_dir = elsewhere.path().string() + "/";
  platform::MountFacts staging;
  platform::MountFacts dobby;
  ASSERT_EQ(platform::file_system_of(dirs.set_value_file_dir.c_str(), staging), 0);
  ASSERT_EQ(platform::file_system_of(dirs.dobby_dir.c_str(), dobby), 0);
  ASSERT_FALSE(platform::same_mount(staging, dobby)) << "the test needs /dev/shm on a mount of its own";
  EXPECT_EQ(register_f01(), -1);
  EXPECT_EQ(err, "dobby-register: refused: the staging directory '" + dirs.set_value_file_dir + "' is on " +
                     staging.type + " '" + staging.source + "' at '" + staging.mount_point + "' and '" +
                     dirs.dobby_dir + "' on " + dobby.type + " '" + dobby.source + "' at '" + dobby.mount_point +
                     "': no move between two mounts is atomic, so nothing is filed there\n");
  EXPECT_FALSE(std::filesystem::exists(store.data() / "Dobby/dobegrouplist"));
  EXPECT_FALSE(std::filesystem::exists(store.data() / "DobbyFile/g1"));
  EXPECT_EQ(read_bytes(elsewhere.path() / "FileData"), "P");
}

TEST_F(RegisterFaults, APathHoldingANulByteIsRefused) {
  using namespace std::string_literals;
  dirs = make_data_dirs(store.data().string() + "/x\0y/"s);
  EXPECT_EQ(register_f01(), -1);
  EXPECT_EQ(err, "dobby-register: refused: the path '" + store.data().string() +
                     "/x\\x00y/Dobby/dobegrouplist' holds a NUL byte\n");
}

// A store directory that cannot be looked at (here one the run may not open) refuses the run
// before anything is written, naming the error and where the store came from.
TEST_F(RegisterFaults, AStoreDirectoryThatCannotBeExaminedIsRefused) {
  platform::system_calls().openat = [](int dir, const char* path, int flags, mode_t mode) {
    if (std::string_view(path) == "DobbyList") return errno = EACCES, -1;
    return platform::real_system_calls().openat(dir, path, flags, mode);
  };
  EXPECT_EQ(register_f01(), -1);
  EXPECT_EQ(err.rfind("dobby-register: refused: cannot examine the store directory '" + dirs.dobby_list_dir +
                          "': Permission denied; the store '",
                      0),
            0U)
      << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_FALSE(std::filesystem::exists(store.data() / "Dobby/dobegrouplist"));
  EXPECT_EQ(read_bytes(store.staged()), "P");
}

// Runs sharing a working directory write the status file at once: whatever their order, it ends
// holding one whole line of one of them, never a longer line cut short by a shorter one.
TEST(StatusFile, RacingWritersLeaveOneWholeLine) {
  const test::TempDir dir;
  const test::ScopedWorkingDirectory cwd(dir.path());
  constexpr int values[] = {0, -1, 1, -12345};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::thread> writers;
    for (const int value : values) {
      writers.emplace_back([value] {
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(write_status(value));
      });
    }
    for (auto& writer : writers) writer.join();
    const std::string line = read_bytes(dir.path() / status_file_path);
    EXPECT_TRUE(line == "0\r\n" || line == "-1\r\n" || line == "1\r\n" || line == "-12345\r\n")
        << "round " << round << ": '" << line << "'";
  }
}

}  // namespace
}  // namespace zel
