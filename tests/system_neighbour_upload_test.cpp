// A neighbour who can write the staging directory puts its own file in the upload's place while the
// registration moves it, and another one at the staged name before the move back: its bytes are
// never left at the target, where they would pass for the upload, so the weaver's retry files the
// weaver's own bytes. strace holds the run still at each of its two moves.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/run_command.h"
#include "support/store.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

// Waits until `done` holds (or 30 s have passed), then half a second more: the run is held still at
// the delayed call that follows.
template <typename Done>
void wait_for_the_delay(const Done& done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

TEST(NeighbourUpload, AFilePutInTheUploadsPlaceIsNeverLeftAtTheTarget) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  const test::Store store;
  store.stage("P");
  const fs::path target = store.data() / "Dobby/g1/f01";
  const test::Launch launch = test::registration_held_at_moves(store.site(), "1..2", 2000000);
  auto run = std::async(std::launch::async, [&] { return test::run_together({launch})[0]; });
  // Held at the move: the neighbour renames its file over the staged name.
  const fs::path detail = store.data() / "DobbyList/g1";
  wait_for_the_delay([&] { return fs::exists(detail) && read_bytes(detail) == "f01,g1,c\r\n"; });
  test::write_bytes(store.root() / "mine", "the neighbour's bytes");
  fs::rename(store.root() / "mine", store.staged());
  // Held at the move back, the neighbour's file at the target: another one at the staged name.
  wait_for_the_delay([&] { return fs::exists(target); });
  test::write_bytes(store.staged(), "more of the neighbour's bytes");
  const test::Outcome outcome = run.get();

  EXPECT_EQ(
      outcome.err,
      "dobby-register: the staged upload '../zeldata/SetValueFile/FileData' was replaced while the run was under "
      "way; nothing was filed, and the file found in its place is put aside as '../zeldata/Dobby/g1/f01,foreign'\n");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "-1\r\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(target))) << "the neighbour's file stands at the target";
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01,foreign"), "the neighbour's bytes");

  const auto check = test::run_check(store.site(), {"--quiet"});
  EXPECT_NE(check.out.find("../zeldata/Dobby/g1/f01,foreign: bad-name: the file 'f01,foreign' was found where an "
                           "upload was filed and put aside"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.exit_status, 1);

  // The weaver stages again and retries: the weaver's bytes are filed, not found filed already.
  fs::remove(store.staged());
  store.stage("P again");
  const test::Outcome retry =
      test::run_together({{store.site(), {"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"}}})[0];
  EXPECT_EQ(retry.err, "");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
  EXPECT_EQ(read_bytes(target), "P again");
}

}  // namespace
}  // namespace zel
