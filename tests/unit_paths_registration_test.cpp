// The site's registration from a page: the registration lock, the staged upload and the command's run.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/store.h"
#include "support/temp_dir.h"

#include <zel/registration.h>
#include <zel/store.h>

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// Another thread's lock: on Windows a lock is its thread's, so a second one on this thread would not wait.
class LockElsewhere {
 public:
  explicit LockElsewhere(const std::filesystem::path& directory) {
    thread_ = std::thread([this, directory] {
      RegistrationLock lock;
      {
        ScopedWorkingDirectory in(
            directory);  // back before the test goes on: the lock is the store's, not the directory's
        lock = lock_registrations(5s);
      }
      taken_.set_value(lock.held());
      release_.get_future().wait();
    });
    EXPECT_TRUE(taken_.get_future().get());
  }
  LockElsewhere(const LockElsewhere&) = delete;
  LockElsewhere& operator=(const LockElsewhere&) = delete;
  ~LockElsewhere() {
    release_.set_value();
    thread_.join();
  }

 private:
  std::promise<bool> taken_;
  std::promise<void> release_;
  std::thread thread_;
};

TEST(RegistrationLock, ExcludesEveryPageOfTheSiteAndAddsNoFile) {
  Store store;
  // A page in another directory of the site whose settings name the same store.
  const std::filesystem::path page = store.root() / "cgi-bin" / "patterns";
  std::filesystem::create_directories(page);
  write_bytes(page / "ZEL_PATH.inf", "ZEL=/cgi-bin/patterns/\r\nZELDATA=/zeldata/\r\n");
  const auto before = snapshot(store.data());
  {
    LockElsewhere held(page);
    ScopedWorkingDirectory in(store.site());
    const auto start = std::chrono::steady_clock::now();
    RegistrationLock lock = lock_registrations(300ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(lock.error(), "the registration lock of the store '../zeldata/' stayed taken for 300 ms");
    EXPECT_EQ(snapshot(store.data()), before) << "the lock is no file";
  }
  ScopedWorkingDirectory in(store.site());
  RegistrationLock lock = lock_registrations(0ms);
  EXPECT_TRUE(lock.held()) << lock.error();
  EXPECT_EQ(lock.error(), "");
  RegistrationLock moved = std::move(lock);
  EXPECT_FALSE(lock.held());  // NOLINT(bugprone-use-after-move): a moved-from lock holds nothing
  EXPECT_TRUE(moved.held());
  moved.release();
  EXPECT_FALSE(moved.held());
  EXPECT_TRUE(lock_registrations(0ms).held());
  EXPECT_EQ(snapshot(store.data()), before);
}

#ifndef _WIN32
TEST(RegistrationLock, EndsWithItsHolder) {
  Store store;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::chdir(store.site().c_str());
    const RegistrationLock lock = lock_registrations(5s);
    const char held = lock.held() ? 'y' : 'n';
    [[maybe_unused]] const ssize_t written = ::write(ready[1], &held, 1);
    ::pause();  // killed, never released
    ::_exit(0);
  }
  ::close(ready[1]);
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  ::close(ready[0]);
  EXPECT_EQ(held, 'y');
  ScopedWorkingDirectory in(store.site());
  EXPECT_FALSE(lock_registrations(50ms).held());
  ::kill(holder, SIGKILL);
  int status = 0;
  ::waitpid(holder, &status, 0);
  const RegistrationLock lock = lock_registrations(0ms);
  EXPECT_TRUE(lock.held()) << lock.error();
}

// A page killed (as a web server kills one whose client hung up) while its command runs: the lock
// stays held until the command has ended, so that no other page stages an upload for it to file;
// the command files the killed page's own upload.
TEST(RegistrationLock, OutlastsAKilledPageUntilItsCommandEnds) {
  Store store;
  // The command, slowed: it says when it has started, waits, registers, and says when it is done.
  // (A script loses the argv[0] the site passes: the file-name token is written out.)
  const std::filesystem::path slow = store.root() / "slow-command";
  write_bytes(slow, "#!/bin/sh\n: > started\nsleep 1\n'" + std::string(ZEL_COMMAND_PATH) +
                        "' filename_arg=f01 \"$@\"\n: > done\n");
  std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
  const pid_t page = ::fork();
  if (page == 0) {
    ::chdir(store.site().c_str());
    StagedUpload upload = begin_upload();
    upload.write("the killed page's upload");
    const RegistrationLock lock = lock_registrations(5s);
    if (upload.stage(lock)) (void)run_registration(lock, upload, slow.string(), "f01", "g1", "c");
    ::_exit(0);
  }
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!std::filesystem::exists(store.site() / "started") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  ::kill(page, SIGKILL);
  int status = 0;
  ::waitpid(page, &status, 0);
  ScopedWorkingDirectory in(store.site());
  EXPECT_FALSE(std::filesystem::exists(store.site() / "done"));
  EXPECT_FALSE(lock_registrations(0ms).held()) << "the lock went with the killed page while its command ran";
  const RegistrationLock next = lock_registrations(30s);
  EXPECT_TRUE(next.held()) << next.error();
  EXPECT_TRUE(std::filesystem::exists(store.site() / "done")) << "the lock was free before the command ended";
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "the killed page's upload");
}
#endif

TEST(RegistrationLock, MissingStoreIsAClearError) {
  TempDir site;
  std::filesystem::create_directory(site.path() / "zel");
  ScopedWorkingDirectory in(site.path() / "zel");
  const RegistrationLock lock = lock_registrations(0ms);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.error(), "cannot take the registration lock of the store '../zeldata/': No such file or directory");
}

TEST(StagedUpload, ReplacesFileDataWholeOnlyUnderTheLock) {
  Store store;
  ScopedWorkingDirectory in(store.site());
  store.stage("left by a refused run");
  const std::string bytes = "binary\0\r\n\r\n--boundary\r\n\xff"s + std::string(70000, 'x');
  StagedUpload upload = begin_upload();
  ASSERT_TRUE(upload.ok()) << upload.error();
  EXPECT_TRUE(upload.write(bytes.substr(0, 10)));
  EXPECT_TRUE(upload.write(bytes.substr(10)));
  EXPECT_EQ(upload.size(), bytes.size());
  // Until it is staged the upload has a name of its own; FileData is untouched.
  auto files = snapshot(store.data() / "SetValueFile");
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files["FileData"], "left by a refused run");
  const std::string own = std::prev(files.end())->first;
  EXPECT_TRUE(own.starts_with("FileData.") && own.ends_with(".part")) << own;

  const RegistrationLock none;
  StagedUpload unlocked = begin_upload();
  ASSERT_TRUE(unlocked.write("never staged"));
  EXPECT_FALSE(unlocked.stage(none));
  EXPECT_EQ(unlocked.error(), "the upload was not staged: the registration lock is not held");

  const RegistrationLock lock = lock_registrations(5s);
  ASSERT_TRUE(lock.held()) << lock.error();
  EXPECT_TRUE(upload.stage(lock)) << upload.error();
  EXPECT_EQ(snapshot(store.data() / "SetValueFile"), (std::map<std::string, std::string>{{"FileData", bytes}}));

  {
    StagedUpload dropped = begin_upload();
    ASSERT_TRUE(dropped.write("dropped"));
  }
  EXPECT_EQ(snapshot(store.data() / "SetValueFile"), (std::map<std::string, std::string>{{"FileData", bytes}}))
      << "an upload never staged leaves nothing";
}

// A run that did not file the upload leaves it at FileData, and the page takes it back: only the
// very file it staged. A file that another account renamed into the place is left standing, and
// the page is told so.
TEST(StagedUpload, AWithdrawalRemovesOnlyTheUploadThatWasStaged) {
  Store store;
  ScopedWorkingDirectory in(store.site());
  const std::filesystem::path staging = store.data() / "SetValueFile";
  const RegistrationLock lock = lock_registrations(5s);
  ASSERT_TRUE(lock.held()) << lock.error();
  std::string error;
  {
    StagedUpload own = begin_upload();
    ASSERT_TRUE(own.write("the page's upload") && own.stage(lock)) << own.error();
    EXPECT_TRUE(withdraw_staged_upload(lock, own, error)) << error;
    EXPECT_EQ(snapshot(staging), (std::map<std::string, std::string>{}));
  }
#ifndef _WIN32  // Windows lets nobody rename a file over the upload while its page holds it open
  {
    StagedUpload swapped = begin_upload();
    ASSERT_TRUE(swapped.write("the page's upload") && swapped.stage(lock)) << swapped.error();
    write_bytes(staging / "theirs", "another account's bytes");
    std::filesystem::rename(staging / "theirs", staging / "FileData");
    EXPECT_FALSE(withdraw_staged_upload(lock, swapped, error));
    EXPECT_EQ(error, "'../zeldata/SetValueFile/FileData' is not the upload this page staged; it was left standing");
    EXPECT_EQ(snapshot(staging), (std::map<std::string, std::string>{{"FileData", "another account's bytes"}}));
  }
#endif
  {
    StagedUpload unlocked = begin_upload();
    ASSERT_TRUE(unlocked.write("never staged"));
    EXPECT_FALSE(withdraw_staged_upload(RegistrationLock(), unlocked, error));
    EXPECT_EQ(error, "the registration lock is not held");
  }
}

TEST(RunRegistration, GivesThisRunsResult) {
  Store store;
  ScopedWorkingDirectory in(store.site());
  struct Case {
    const char* file;
    const char* group;
    RegistrationRun::Result result;
    const char* message_part;  // in the command's messages ("" for none)
  };
  const Case cases[] = {
      {"twill 01.dby", "g1", RegistrationRun::Result::registered, ""},
      {"twill 01.dby", "g1", RegistrationRun::Result::registered, "twill 01.dby"},  // filed already
      {"twill 02.dby", "a/b", RegistrationRun::Result::not_registered, "'a/b'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    StagedUpload upload = begin_upload();
    ASSERT_TRUE(upload.write("pattern of " + std::string(c.file)));
    const RegistrationLock lock = lock_registrations(5s);
    ASSERT_TRUE(upload.stage(lock)) << upload.error();
    const RegistrationRun run = run_registration(lock, ZEL_COMMAND_PATH, c.file, c.group, "a, comment");
    EXPECT_EQ(run.result, c.result) << run.trouble << run.messages;
    EXPECT_EQ(run.trouble, "");
    EXPECT_EQ(run.messages.empty(), std::string(c.message_part).empty()) << run.messages;
    EXPECT_NE(run.messages.find(c.message_part), std::string::npos) << run.messages;
  }
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / "g1" / "twill 01.dby"), "pattern of twill 01.dby");
  EXPECT_EQ(read_bytes(store.data() / "DobbyList" / "g1"), "twill 01.dby,g1,a, comment\r\n");

  const RegistrationLock lock = lock_registrations(5s);
  const std::string missing = (store.root() / "missing").string();
  const RegistrationRun run = run_registration(lock, missing, "f", "g", "");
  EXPECT_EQ(run.result, RegistrationRun::Result::could_not_run);
  EXPECT_EQ(run.trouble, "cannot start '" + missing + "': No such file or directory");
  // A status file that holds no result, shown as every message shows bytes (dobby-check, given
  // the site's tokens, ends with a usage error and leaves the file as it was).
  write_bytes(store.site() / "TimeExec.dat", "1\r\nx\\y\x01");
  const RegistrationRun odd = run_registration(lock, ZEL_CHECK_PATH, "f", "g", "");
  EXPECT_EQ(odd.result, RegistrationRun::Result::could_not_run);
  EXPECT_EQ(odd.trouble, "TimeExec.dat holds " + store::quoted("1\r\nx\\y\x01"));
  const RegistrationRun unlocked = run_registration(RegistrationLock(), ZEL_COMMAND_PATH, "f", "g", "");
  EXPECT_EQ(unlocked.result, RegistrationRun::Result::could_not_run);
  EXPECT_EQ(unlocked.trouble, "the registration lock is not held");
}

// A neighbour renames files of its own over FileData as fast as it can while pages register (every
// other round, so that some runs surely get through): a run told which upload it is to file files
// that one or refuses, never the neighbour's bytes.
TEST(RunRegistration, FilesOnlyTheUploadItWasToldOf) {
  Store store;
  ScopedWorkingDirectory in(store.site());
  std::atomic<bool> done{false};
  std::atomic<bool> active{false};
  std::atomic<bool> idle{false};  // the neighbour has seen `active` false since it was last set so
  std::thread neighbour([&] {
    const std::filesystem::path mine = store.data() / "SetValueFile" / "mine";
    while (!done) {
      if (!active) {
        idle = true;
        std::this_thread::sleep_for(100us);
        continue;
      }
      write_bytes(mine, "the neighbour's bytes");
      std::error_code error;
      std::filesystem::rename(mine, store.staged(), error);
      std::this_thread::sleep_for(300us);
    }
  });
  constexpr int rounds = 60;
  int registered = 0;
  int refused = 0;
  for (int k = 0; k < rounds; ++k) {
    const std::string file = "f" + std::to_string(k);
    // A quiet round begins once the neighbour's last move is over: on Windows a move under way
    // keeps the page's own from replacing FileData.
    idle = false;
    active = k % 2 == 1;
    while (!active && !idle) std::this_thread::sleep_for(100us);
    StagedUpload upload = begin_upload();
    EXPECT_TRUE(upload.write("upload " + std::to_string(k))) << upload.error();
    const RegistrationLock lock = lock_registrations(5s);
    // On Windows a neighbour's move under way can keep the page's own from replacing FileData.
    if (!upload.stage(lock)) {
      EXPECT_TRUE(active) << upload.error();
      ++refused;
      continue;
    }
    const RegistrationRun run = run_registration(lock, upload, ZEL_COMMAND_PATH, file, "g1", "c");
    const std::filesystem::path target = store.data() / "Dobby" / "g1" / file;
    if (run.result == RegistrationRun::Result::registered) {
      ++registered;
      EXPECT_EQ(read_bytes(target), "upload " + std::to_string(k)) << run.messages;
    } else {
      ++refused;
      EXPECT_EQ(run.result, RegistrationRun::Result::not_registered) << run.trouble;
      EXPECT_FALSE(std::filesystem::exists(target));
      // Found at the check, or at the move after it.
      EXPECT_TRUE(run.messages.find("is not the file this run was started to file") != std::string::npos ||
                  run.messages.find("was replaced while the run was under way") != std::string::npos)
          << run.messages;
    }
  }
  done = true;
  neighbour.join();
  EXPECT_GT(refused, 0) << "the neighbour never got in: the loop proves nothing";
  EXPECT_GT(registered, 0) << "no run got through";
  EXPECT_EQ(registered + refused, rounds);
}

}  // namespace
}  // namespace zel::test
