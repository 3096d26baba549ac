// A neighbour who can write where the store's directories stand swaps one for a link while
// `dobby-check` runs: the repair writes, moves and removes only in the directories it opened
// before its check, never through the link, and the check reports nothing it read while one stood
// elsewhere. Real processes: strace holds the run still where the window would have to be hit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/store.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using test::read_bytes;

// An upload a page began and left behind, by the name a page gives one.
constexpr const char* left_upload = "SetValueFile/FileData.0123456789abcdef.part";

// The store of one registered pattern, g1/f1, its file list holding f1 twice, which a repair mends.
void one_group_listed_twice(const test::Store& store) {
  test::write_bytes(store.data() / "Dobby/dobegrouplist", "g1\r\n");
  fs::create_directory(store.data() / "Dobby/g1");
  test::write_bytes(store.data() / "Dobby/g1/f1", "P");
  test::write_bytes(store.data() / "DobbyFile/g1", "f1\r\nf1\r\n");
  test::write_bytes(store.data() / "DobbyList/g1", "f1,g1,c\r\n");
}

// An upload left behind two hours ago, which a repair removes.
void an_upload_left_behind(const test::Store& store) {
  test::write_bytes(store.data() / left_upload, "left behind");
  fs::last_write_time(store.data() / left_upload, fs::file_time_type::clock::now() - std::chrono::hours(2));
}

// How many calls strace has written to `trace` so far.
int calls_entered(const fs::path& trace, const std::string& call) {
  const std::string bytes = read_bytes(trace);
  int count = 0;
  for (std::size_t at = bytes.find(call + "("); at != std::string::npos; at = bytes.find(call + "(", at + 1)) ++count;
  return count;
}

struct HeldRepair {
  const char* swapped;  // the store directory swapped for a link while the repair stands still
  void (*make)(const test::Store&);
  const char* when;     // the flock that holds it still: the first is the first list's lock,
                        // the audit's look at a left upload takes one before the repair's own
  Files outside;        // what the link leads to holds, as another account's files
  Files left_in_moved;  // what the directory swapped away holds afterwards
};

// The repair held still at a lock it takes after its check, the directory it is about to write in
// swapped for a link to another directory meanwhile: every write, move and removal goes to the
// directory as it was opened (now under another name), nothing behind the link is read, written or
// removed.
TEST(NeighbourRepair, AStoreDirectorySwappedForALinkAfterTheCheckLeadsNoWriteOrRemovalOutside) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  const HeldRepair cases[] = {
      {"DobbyFile",
       one_group_listed_twice,
       "1",
       {{"g1", "theirs\r\ntheirs\r\n"}, {"g1,repair-new", "their own file of the same name"}},
       {{"g1", "f1\r\n"}}},
      {"SetValueFile",
       an_upload_left_behind,
       "2",
       {{"FileData.0123456789abcdef.part", "their own file of the same name"}},
       {}},
  };
  for (const HeldRepair& c : cases) {
    SCOPED_TRACE(c.swapped);
    const test::Store store;
    c.make(store);
    const fs::path outside = store.root() / "outside";
    fs::create_directory(outside);
    for (const auto& [name, bytes] : c.outside) test::write_bytes(outside / name, bytes);
    const fs::path trace = store.root() / "trace";
    const int held_for = 3000000;
    const test::Launch launch = test::held_at_call(
        {store.site(), {"dobby-check", "--repair", "--quiet"}, ZEL_CHECK_PATH}, "flock", c.when, held_for, trace);
    auto run = std::async(std::launch::async, [&] { return test::run_together({launch})[0]; });
    const int held_at = std::stoi(c.when);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (calls_entered(trace, "flock") < held_at && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(calls_entered(trace, "flock"), held_at) << "the repair never came to its lock";
    const fs::path place = store.data() / c.swapped;
    const fs::path moved = store.data() / (std::string(c.swapped) + "-moved");
    fs::rename(place, moved);
    fs::create_directory_symlink(outside, place);
    const test::Outcome outcome = run.get();

    EXPECT_EQ(test::snapshot(outside), c.outside) << "the repair went through the link";
    EXPECT_EQ(test::snapshot(moved), c.left_in_moved) << "the repair did not mend what it checked";
    // What remains is the link, which the repair's second look reports and never follows.
    EXPECT_EQ(outcome.exit_status, 1) << outcome.err;
    EXPECT_NE(outcome.out.find("../zeldata/" + std::string(c.swapped) + ": symlink: "), std::string::npos)
        << outcome.out;
  }
}

// Repairs run one after another while DobbyFile/ is swapped for a link and back in a loop, its
// file list given a repeated line again before each: whatever a run saw, nothing behind the link
// is ever rewritten, made or removed, and the repairs that got through mended the real list.
TEST(NeighbourRepair, AStoreDirectorySwappedForALinkInALoopLeadsNoRepairOutside) {
  const test::Store store;
  one_group_listed_twice(store);
  const fs::path outside = store.root() / "outside";
  fs::create_directory(outside);
  const Files theirs{{"g1", "theirs\r\ntheirs\r\n"}, {"g1,repair-new", "their own file of the same name"}};
  for (const auto& [name, bytes] : theirs) test::write_bytes(outside / name, bytes);
  const fs::path place = store.data() / "DobbyFile";
  const fs::path aside = store.data() / "DobbyFile.aside";
  const pid_t loop = test::start_swap_loop(place, outside);
  ASSERT_GT(loop, 0);
  constexpr int runs = 150;
  int mended = 0;
  for (int k = 0; k < runs; ++k) {
    // The repeat is put back with the loop held still, in the real directory where it stands.
    ::kill(loop, SIGSTOP);
    int stopped = 0;
    ::waitpid(loop, &stopped, WUNTRACED);
    test::write_bytes((fs::exists(fs::symlink_status(aside)) ? aside : place) / "g1", "f1\r\nf1\r\n");
    ::kill(loop, SIGCONT);
    const test::Outcome run =
        test::run_together({{store.site(), {"dobby-check", "--repair", "--quiet"}, ZEL_CHECK_PATH}})[0];
    if (run.out.find("DobbyFile/g1: repaired: removed duplicate line 2 'f1'") != std::string::npos) ++mended;
  }
  test::stop_process(loop);
  if (fs::exists(fs::symlink_status(aside))) {
    fs::remove(place);
    fs::rename(aside, place);
  }
  EXPECT_EQ(test::snapshot(outside), theirs) << "a repair went through the link";
  EXPECT_GT(mended, 0) << "no repair got through: the loop proves nothing";
}

// The check held still after it listed Dobby/, at its first look at DobbyFile/, which is then
// swapped for a link to another directory whose file list of the same name holds a repeated line:
// the check has read that list through the link, and reports none of it, only that the store
// changed under it.
TEST(NeighbourCheck, AStoreDirectorySwappedForALinkDuringTheCheckLeadsToNoReport) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  const test::Store store;
  test::write_bytes(store.data() / "Dobby/dobegrouplist", "g1\r\n");
  fs::create_directory(store.data() / "Dobby/g1");
  test::write_bytes(store.data() / "Dobby/g1/f1", "P");
  test::write_bytes(store.data() / "DobbyFile/g1", "f1\r\n");
  test::write_bytes(store.data() / "DobbyList/g1", "f1,g1,c\r\n");
  const fs::path outside = store.root() / "outside";
  fs::create_directory(outside);
  test::write_bytes(outside / "g1", "theirs\r\ntheirs\r\n");
  const fs::path trace = store.root() / "trace";
  // Each small directory is listed in two calls, the second finding its end.
  const test::Launch launch =
      test::held_at_call({store.site(), {"dobby-check", "--quiet"}, ZEL_CHECK_PATH}, "getdents64", "3", 2000000, trace);
  auto run = std::async(std::launch::async, [&] { return test::run_together({launch})[0]; });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (calls_entered(trace, "getdents64") < 3 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(calls_entered(trace, "getdents64"), 3) << "the check never came to DobbyFile/";
  fs::rename(store.data() / "DobbyFile", store.data() / "DobbyFile-moved");
  fs::create_directory_symlink(outside, store.data() / "DobbyFile");
  const test::Outcome outcome = run.get();

  EXPECT_EQ(outcome.out, "") << "a report of what the link leads to";
  EXPECT_EQ(outcome.err,
            "dobby-check: the store directory '../zeldata/DobbyFile' was replaced while the check read the store; "
            "nothing read then is reported: check again\n");
  EXPECT_EQ(outcome.exit_status, 2);
}

}  // namespace
}  // namespace zel
