// Faults on Windows, made through the seam's table of Win32 calls: what a failed write, lock,
// flush or move leaves, and the no-replace move raced by many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/fault_table.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/lists.h"

namespace zel {
namespace {

using test::read_bytes;
using test::write_bytes;

int calls = 0;

class WindowsFaults : public ::testing::Test {
 protected:
  void TearDown() override { platform::system_calls() = platform::real_system_calls(); }

  test::TempDir dir;
  std::filesystem::path list = dir.path() / "list";
};

BOOL fail_with(DWORD error) {
  ::SetLastError(error);
  return FALSE;
}

// A write the disk cuts short, a lock or a flush that fails: false with Linux's errno, and the
// list as it was, never half an entry.
TEST_F(WindowsFaults, AFailedStepOfAnAppendLeavesTheListAsItWas) {
  struct Fault {
    const char* name;
    void (*make)();
    int error;
  };
  const Fault faults[] = {
      {"write cut short by a full disk",
       [] {
         platform::system_calls().WriteFile = [](HANDLE file, LPCVOID data, DWORD, LPDWORD written, LPOVERLAPPED at) {
           if (calls++ == 0) return platform::real_system_calls().WriteFile(file, data, 2, written, at);
           return fail_with(ERROR_DISK_FULL);
         };
       },
       ENOSPC},
      {"lock refused",
       [] {
         platform::system_calls().LockFileEx = [](HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED) {
           return fail_with(ERROR_LOCK_VIOLATION);
         };
       },
       EBUSY},
      {"flush fails",
       [] { platform::system_calls().FlushFileBuffers = [](HANDLE) { return fail_with(ERROR_ACCESS_DENIED); }; },
       EACCES},
  };
  for (const Fault& fault : faults) {
    write_bytes(list, "a\r\nb");
    calls = 0;
    fault.make();
    errno = 0;
    EXPECT_FALSE(append_line_if_absent(list, "g1")) << fault.name;
    EXPECT_EQ(errno, fault.error) << fault.name;
    EXPECT_EQ(read_bytes(list), "a\r\nb") << fault.name;
    platform::system_calls() = platform::real_system_calls();
    EXPECT_TRUE(append_line_if_absent(list, "g1")) << fault.name;
    EXPECT_EQ(read_bytes(list), "a\r\nb\r\ng1\r\n") << fault.name;
  }
}

// The reasons a Windows error gives are Linux's texts.
TEST_F(WindowsFaults, WindowsErrorsReadAsLinuxReasons) {
  const std::pair<DWORD, const char*> errors[] = {
      {ERROR_ALREADY_EXISTS, "File exists"},
      {ERROR_FILE_NOT_FOUND, "No such file or directory"},
      {ERROR_PATH_NOT_FOUND, "No such file or directory"},
      {ERROR_ACCESS_DENIED, "Permission denied"},
      {ERROR_SHARING_VIOLATION, "Device or resource busy"},
      {ERROR_DISK_FULL, "No space left on device"},
      {ERROR_WRITE_PROTECT, "Read-only file system"},
  };
  for (const auto& [error, text] : errors) {
    static DWORD failing;
    failing = error;
    platform::system_calls().MoveFileExW = [](LPCWSTR, LPCWSTR, DWORD) { return fail_with(failing); };
    errno = 0;
    EXPECT_EQ(platform::move_noreplace("a", "b"), -1);
    EXPECT_STREQ(platform::error_text(errno), text) << error;
  }
  // A directory of the path that is a file reads as Linux's "Not a directory".
  write_bytes(dir.path() / "file", "x");
  write_bytes(dir.path() / "staged", "x");
  platform::system_calls() = platform::real_system_calls();
  const std::string base = platform::path_bytes(dir.path());
  EXPECT_EQ(platform::move_noreplace((base + "/staged").c_str(), (base + "/file/f01").c_str()), -1);
  EXPECT_STREQ(platform::error_text(errno), "Not a directory");
}

// Eight threads move their own files to one target, round after round: each round exactly one
// wins, every other gets EEXIST and keeps its file; the target is never replaced.
TEST_F(WindowsFaults, TheMoveNeverReplacesAFile) {
  const std::string base = platform::path_bytes(dir.path());
  constexpr int movers = 8;
  for (int round = 0; round < 50; ++round) {
    const std::string target = base + "/target" + std::to_string(round);
    for (int k = 0; k < movers; ++k) write_bytes(dir.path() / ("staged" + std::to_string(k)), std::to_string(k));
    std::atomic<int> ready{0};
    std::vector<int> results(movers), errors(movers);
    std::vector<std::thread> threads;
    for (int k = 0; k < movers; ++k) {
      threads.emplace_back([&, k] {
        const std::string from = base + "/staged" + std::to_string(k);
        ready.fetch_add(1);
        while (ready.load() < movers) std::this_thread::yield();
        results[static_cast<std::size_t>(k)] = platform::move_noreplace(from.c_str(), target.c_str());
        errors[static_cast<std::size_t>(k)] = errno;
      });
    }
    for (std::thread& thread : threads) thread.join();
    int winners = 0;
    for (int k = 0; k < movers; ++k) {
      const auto staged = dir.path() / ("staged" + std::to_string(k));
      if (results[static_cast<std::size_t>(k)] == 0) {
        ++winners;
        EXPECT_EQ(read_bytes(platform::path_from_bytes(target)), std::to_string(k)) << "round " << round;
        EXPECT_FALSE(std::filesystem::exists(staged));
      } else {
        EXPECT_EQ(errors[static_cast<std::size_t>(k)], EEXIST) << "round " << round;
        EXPECT_EQ(read_bytes(staged), std::to_string(k)) << "round " << round;
        std::filesystem::remove(staged);
      }
    }
    EXPECT_EQ(winners, 1) << "round " << round;
  }
}

}  // namespace
}  // namespace zel
