// The upload that a registration files is the regular file it checked: another file put at the
// staged name while the run waits for a list's lock is never filed, and is put back where it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/store.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

// True once a process waits for a flock on the file: /proc/locks shows a waiter as "->", with
// the file's inode after the device's numbers.
bool a_flock_is_awaited_on(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("-> FLOCK") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

struct Swap {
  const char* name;
  void (*replace)(const fs::path& staged, const fs::path& outside);
  bool is_link;
};

TEST(StagedSwap, AnUploadReplacedDuringTheRunIsNeverFiled) {
  const Swap swaps[] = {
      {"a symbolic link to a file outside the store",
       [](const fs::path& staged, const fs::path& outside) {
         fs::remove(staged);
         fs::create_symlink(outside, staged);
       },
       true},
      {"a directory",
       [](const fs::path& staged, const fs::path&) {
         fs::remove(staged);
         fs::create_directory(staged);
       },
       false},
      {"another regular file",
       [](const fs::path& staged, const fs::path&) {
         fs::remove(staged);
         test::write_bytes(staged, "Q");
       },
       false},
  };
  for (const Swap& swap : swaps) {
    SCOPED_TRACE(swap.name);
    const test::Store store;
    const test::TempDir elsewhere;
    const fs::path outside = elsewhere.path() / "secret";
    test::write_bytes(outside, "the outside file");
    store.stage("P");
    const fs::path group_list = store.data() / "Dobby/dobegrouplist";
    test::write_bytes(group_list, "");
    // The group list's lock held here keeps the run waiting after its check and before its move.
    const int lock = ::open(group_list.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    const test::Launch launch{store.site(), {"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"}};
    auto run = std::async(std::launch::async, [&] { return test::run_together({launch})[0]; });
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      waiting = a_flock_is_awaited_on(group_list);
    }
    EXPECT_TRUE(waiting) << "the run never waited for the lock";
    swap.replace(store.staged(), outside);
    ::close(lock);
    const test::Outcome outcome = run.get();

    EXPECT_EQ(outcome.exit_status, 1);
    EXPECT_EQ(outcome.err,
              "dobby-register: the staged upload '../zeldata/SetValueFile/FileData' was replaced while the run was "
              "under way; nothing was filed\n");
    EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "-1\r\n");
    const fs::path target = store.data() / "Dobby/g1/f01";
    EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "something was left at the target";
    EXPECT_EQ(fs::is_symlink(store.staged()), swap.is_link) << "the replacement was not put back";
    EXPECT_EQ(read_bytes(outside), "the outside file");
  }
}

}  // namespace
}  // namespace zel
