// A page killed while the command it started runs, as a web server kills one whose client hung up:
// on Windows the command runs in a job that ends it with the page, so that it never files an
// upload once the registration lock has gone with the page.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/store.h"
#include "support/temp_dir.h"
#include "support/windows/child_process.h"

#include <zel/registration.h>

namespace zel::test {
namespace {

using namespace std::chrono_literals;

TEST(KilledPage, TakesItsCommandWithIt) {
  Store store;
  const TempDir spool;
  ChildProcess page = start_suspended(ZEL_KILLED_PAGE_PATH, store.site(), {"killed_page", ZEL_SLOW_COMMAND_PATH}, {},
                                      spool.path(), "page");
  ASSERT_NE(page.process, nullptr);
  ::ResumeThread(page.thread);
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(store.site() / "started") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_TRUE(std::filesystem::exists(store.site() / "started")) << read_bytes(page.err);
  ASSERT_TRUE(::TerminateProcess(page.process, 1));
  ::WaitForSingleObject(page.process, INFINITE);
  ::CloseHandle(page.thread);
  ::CloseHandle(page.process);

  // The lock went with the page; the command, which would file two seconds after it started, is
  // given three times as long to show whether it outlived its page.
  ScopedWorkingDirectory in(store.site());
  const RegistrationLock next = lock_registrations(0ms);
  EXPECT_TRUE(next.held()) << next.error();
  std::this_thread::sleep_for(6s);
  EXPECT_FALSE(std::filesystem::exists(store.site() / "done")) << "the command outlived its killed page";
  EXPECT_FALSE(std::filesystem::exists(store.data() / "Dobby/g1/f01")) << "filed without the lock";
  EXPECT_EQ(read_bytes(store.staged()), "the killed page's upload");
}

}  // namespace
}  // namespace zel::test
