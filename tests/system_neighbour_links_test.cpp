// A neighbour who can write where the store's directories stand swaps one for a link while
// registrations run: no line, directory or upload ever goes through the link, and no file behind
// it is ever filed. Real processes: a swap loop beside the runs, and strace holding a run still
// where a window would have to be hit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/store.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using test::read_bytes;

std::vector<std::string> registration(int k) {
  return {"filename_arg=f" + std::to_string(k), "group_arg=g1", "pattern_arg=p", "comment_arg=c"};
}

struct Swapped {
  const char* place;   // under the store
  const char* inside;  // what the link leads to holds, as a neighbour lays it out for its bytes
};

// Each run either files its own upload into the store or is refused; behind the link nothing is
// ever written, and the neighbour's own upload is never filed.
TEST(NeighbourLinks, AStoreOrGroupDirectorySwappedForALinkInALoopLeadsNothingOutOfTheStore) {
  const Swapped cases[] = {
      {"Dobby", ""}, {"DobbyFile", ""}, {"DobbyList", ""}, {"SetValueFile", "FileData"}, {"Dobby/g1", ""}};
  for (const Swapped& c : cases) {
    SCOPED_TRACE(c.place);
    const test::Store store;
    fs::create_directory(store.data() / "Dobby/g1");
    const fs::path outside = store.root() / "outside";
    fs::create_directory(outside);
    if (*c.inside != '\0') test::write_bytes(outside / c.inside, "the neighbour's bytes");
    const pid_t loop = test::start_swap_loop(store.data() / c.place, outside);
    ASSERT_GT(loop, 0);
    constexpr int runs = 150;
    int filed = 0;
    for (int k = 0; k < runs; ++k) {
      // The upload is staged with the loop held still, in the staging directory where it stands.
      ::kill(loop, SIGSTOP);
      int stopped = 0;
      ::waitpid(loop, &stopped, WUNTRACED);  // stopped for certain, not only signalled
      const fs::path aside = store.data() / "SetValueFile.aside";
      test::write_bytes((fs::exists(fs::symlink_status(aside)) ? aside : store.data() / "SetValueFile") / "FileData",
                        "P" + std::to_string(k));
      ::kill(loop, SIGCONT);
      const test::Outcome run = test::run_together({{store.site(), registration(k)}})[0];
      if (read_bytes(store.site() / "TimeExec.dat") == "0\r\n") ++filed;
      EXPECT_EQ(run.out, "");
    }
    test::stop_process(loop);
    const fs::path place = store.data() / c.place;
    const fs::path aside = store.data() / (std::string(c.place) + ".aside");
    // The loop killed with the real one aside: it goes back, unless a run made the place anew
    // meanwhile (a group directory that stood aside), which then stays beside it.
    if (fs::exists(fs::symlink_status(aside)) &&
        (fs::is_symlink(fs::symlink_status(place)) || !fs::exists(fs::symlink_status(place)))) {
      fs::remove(place);
      fs::rename(aside, place);
    }
    std::map<std::string, std::string> left{};
    if (*c.inside != '\0') left[c.inside] = "the neighbour's bytes";
    EXPECT_EQ(test::snapshot(outside), left) << "something went through the link";
    // What was filed is the run's own upload, in the store.
    for (int k = 0; k < runs; ++k) {
      const fs::path target = store.data() / "Dobby/g1" / ("f" + std::to_string(k));
      if (fs::exists(target)) {
        EXPECT_EQ(read_bytes(target), "P" + std::to_string(k));
      }
    }
    EXPECT_GT(filed, 0) << "no run got through: the loop proves nothing";
  }
}

// The group directory swapped for a link to a directory outside the store while the run stands
// still at its move (strace delays it): the move goes into the directory as it was opened, the run
// sees that it no longer stands at its name, puts the upload back and says so.
TEST(NeighbourLinks, AGroupDirectorySwappedBeforeTheMoveNeverTakesTheUploadOutside) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  const test::Store store;
  store.stage("P");
  const fs::path outside = store.root() / "outside";
  fs::create_directory(outside);
  const test::Launch launch = test::registration_held_at_moves(store.site(), "1", 3000000);
  auto run = std::async(std::launch::async, [&] { return test::run_together({launch})[0]; });
  // The detail list is the last list written before the move: once it holds the line, the run
  // is on its way to the delayed move.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const fs::path detail = store.data() / "DobbyList/g1";
  while (!(fs::exists(detail) && read_bytes(detail) == "f01,g1,c\r\n") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fs::rename(store.data() / "Dobby/g1", store.data() / "Dobby/g1-moved");
  fs::create_directory_symlink(outside, store.data() / "Dobby/g1");
  const test::Outcome outcome = run.get();

  EXPECT_EQ(outcome.err,
            "dobby-register: the group directory '../zeldata/Dobby/g1' was replaced while the run was under way; "
            "nothing was filed, and the upload is staged again at '../zeldata/SetValueFile/FileData'\n");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "-1\r\n");
  EXPECT_TRUE(fs::is_empty(outside)) << "the upload left the store";
  EXPECT_TRUE(fs::is_empty(store.data() / "Dobby/g1-moved"));
  EXPECT_EQ(read_bytes(store.staged()), "P");
}

}  // namespace
}  // namespace zel
