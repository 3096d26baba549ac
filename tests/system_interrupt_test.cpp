// Registrations killed at random moments, and at each of their file system calls in turn: every
// list stays made of whole lines, each entry at most once, and the pattern is either still staged
// or at its target, never lost or doubled; a retry completes the registration.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/file_bytes.h"
#include "support/list_lines.h"
#include "support/processes.h"
#include "support/store.h"

namespace zel {
namespace {

using test::read_bytes;
namespace fs = std::filesystem;

constexpr int groups = 3;

std::string file_of(int round) { return "f" + std::to_string(round); }
std::string group_of(int round) { return "g" + std::to_string(round % groups); }

// The calls through which a run changes the store or takes a lock. A kill on entering the n-th
// of them leaves exactly what the calls before it did, and a kill at any moment between two of
// them leaves the same as one on entering the second: killing at each covers every moment.
constexpr const char* store_calls = "openat,write,flock,fsync,mkdirat,renameat2,linkat,unlinkat,ftruncate";

// How often each of those calls occurs in an strace log.
std::map<std::string, int> call_counts(const std::string& log) {
  static const std::regex call(R"(^(?:\d+\s+)?(\w+)\()");
  std::map<std::string, int> counts;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, call)) ++counts[m[1]];
  }
  return counts;
}

class Interrupted : public ::testing::Test {
 protected:
  test::Launch launch(int round) const {
    return {store.site(),
            {"filename_arg=" + file_of(round), "group_arg=" + group_of(round), "pattern_arg=p", "comment_arg=c"}};
  }

  // Every list file in the store: whole CR LF lines, none twice, each one this test registers.
  void check_lists(int last_round) const {
    std::set<std::string> known;
    for (int round = 0; round <= last_round; ++round) {
      known.insert(group_of(round));
      known.insert(file_of(round));
      known.insert(file_of(round) + "," + group_of(round) + ",c");
    }
    std::vector<fs::path> lists{store.data() / "Dobby/dobegrouplist"};
    for (const char* dir : {"DobbyFile", "DobbyList"}) {
      for (const auto& entry : fs::directory_iterator(store.data() / dir)) lists.push_back(entry.path());
    }
    for (const fs::path& list : lists) {
      if (!fs::exists(list)) continue;
      const std::vector<std::string> entries = test::list_entries(read_bytes(list), list.string());
      const std::set<std::string> distinct(entries.begin(), entries.end());
      EXPECT_EQ(distinct.size(), entries.size()) << list << " holds an entry twice, round " << last_round;
      for (const std::string& entry : entries) {
        EXPECT_TRUE(known.contains(entry)) << list << " holds '" << entry << "', round " << last_round;
      }
    }
  }

  // The upload of `round` stands in exactly one place, whole; or, where the move is a link and an
  // unlink (`may_double`), possibly in both.
  void check_pattern(int round, const std::string& pattern, const std::string& when, bool may_double = false) const {
    const fs::path target = store.data() / "Dobby" / group_of(round) / file_of(round);
    const bool staged = fs::exists(store.staged());
    const bool filed = fs::exists(target);
    EXPECT_TRUE(staged || filed) << when << ", round " << round << ": the pattern is lost";
    if (!may_double) {
      EXPECT_FALSE(staged && filed) << when << ", round " << round << ": the pattern is doubled";
    }
    if (staged) {
      EXPECT_EQ(read_bytes(store.staged()), pattern) << when << ", round " << round;
    }
    if (filed) {
      EXPECT_EQ(read_bytes(target), pattern) << when << ", round " << round;
    }
  }

  // Registers f0 in g0 in a fresh store again and again under strace with `file_system` options,
  // killing it on entering each of its store calls in turn; checks what each kill left and that
  // a plain retry completes the registration.
  void kill_at_every_step(const std::vector<std::string>& file_system, bool may_double) {
    const std::string pattern = "the pattern";
    const auto fresh_store = [&] {
      for (const char* dir : {"Dobby", "DobbyFile", "DobbyList"}) {
        fs::remove_all(store.data() / dir);
        fs::create_directory(store.data() / dir);
      }
      fs::remove(store.staged());
      store.stage(pattern);
    };
    // The registration in its typed form under strace with `options`.
    const auto traced = [&](const std::vector<std::string>& options) {
      test::Launch run{store.site(), {"strace", "-f", "-qq"}, "strace", {"ASAN_OPTIONS=detect_leaks=0"}};
      run.argv.insert(run.argv.end(), file_system.begin(), file_system.end());
      run.argv.insert(run.argv.end(), options.begin(), options.end());
      run.argv.push_back(ZEL_COMMAND_PATH);
      const std::vector<std::string> tokens = launch(0).argv;
      run.argv.insert(run.argv.end(), tokens.begin(), tokens.end());
      return test::run_together({run})[0];
    };

    fresh_store();
    const std::string log = (store.root() / "calls.log").string();
    ASSERT_EQ(traced({"-o", log, "-e", std::string("trace=") + store_calls}).exit_status, 1);
    const std::string calls = test::read_bytes(log);
    fs::remove(log);
    const std::map<std::string, int> counts = call_counts(calls);
    ASSERT_TRUE(counts.contains("renameat2") && counts.contains("fsync")) << calls;
    ASSERT_EQ(counts.contains("linkat"), may_double) << calls;  // the move as this file system makes it

    int kills = 0;
    int doubled = 0;
    for (const auto& [call, count] : counts) {
      for (int nth = 1; nth <= count; ++nth) {
        fresh_store();
        const std::string where = "killed at " + call + " #" + std::to_string(nth);
        traced({"-o", "/dev/null", "-e", std::string("trace=") + store_calls, "-e",
                "inject=" + call + ":signal=KILL:when=" + std::to_string(nth)});
        ++kills;
        if (fs::exists(store.staged()) && fs::exists(store.data() / "Dobby/g0/f0")) ++doubled;
        check_lists(0);
        check_pattern(0, pattern, where, may_double);

        const test::Outcome retry = test::run_together({launch(0)})[0];
        EXPECT_EQ(retry.exit_status, 1) << where;
        EXPECT_EQ(read_bytes(store.data() / "Dobby/dobegrouplist"), "g0\r\n") << where;
        EXPECT_EQ(read_bytes(store.data() / "DobbyFile/g0"), "f0\r\n") << where;
        EXPECT_EQ(read_bytes(store.data() / "DobbyList/g0"), "f0,g0,c\r\n") << where;
        EXPECT_EQ(read_bytes(store.data() / "Dobby/g0/f0"), pattern) << where;
        // Also after a kill between the link and the unlink: the retry removes the second name.
        EXPECT_FALSE(fs::exists(store.staged())) << where;
        if (::testing::Test::HasFailure()) return;  // one broken step tells the story
      }
    }
    RecordProperty("kill_points", kills);
    // Only a kill between the link and the unlink (the link's flush comes between them) doubles
    // the pattern, and such kills were made.
    if (may_double) {
      EXPECT_GT(doubled, 0);
    } else {
      EXPECT_EQ(doubled, 0);
    }
  }

  test::Store store;
};

TEST_F(Interrupted, AKilledRegistrationLeavesWholeListsAndOnePattern) {
  // How long one run takes here, only to spread the kills over all of it (nothing is asserted on
  // time). The store then starts afresh.
  auto begin = std::chrono::steady_clock::now();
  constexpr int calibration_runs = 5;
  for (int i = 0; i < calibration_runs; ++i) test::wait_for(test::start_process(launch(0)));
  const auto span = (std::chrono::steady_clock::now() - begin) * 3 / (2 * calibration_runs);
  for (const char* dir : {"Dobby", "DobbyFile", "DobbyList"}) {
    fs::remove_all(store.data() / dir);
    fs::create_directory(store.data() / dir);
  }

  constexpr int rounds = 200;
  std::mt19937 random(20261220);  // fixed, so that a failing round can be replayed
  std::uniform_int_distribution<long long> moment(0,
                                                  std::chrono::duration_cast<std::chrono::microseconds>(span).count());
  std::vector<std::string> filed_per_group[groups];
  int killed_while_running = 0;
  for (int round = 0; round < rounds; ++round) {
    const std::string pattern = "pattern of round " + std::to_string(round);
    store.stage(pattern);
    fs::remove(store.site() / "TimeExec.dat");

    const pid_t pid = test::start_process(launch(round));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ::kill(pid, SIGKILL);
    test::wait_for(pid);
    // A run killed between its two status writes leaves "1", or nothing where it was cut at the
    // second one.
    const std::string status = read_bytes(store.site() / "TimeExec.dat");
    EXPECT_TRUE(status == "<missing>" || status == "" || status == "1\r\n" || status == "0\r\n") << status;
    if (status == "1\r\n" || status == "") ++killed_while_running;
    check_lists(round);
    check_pattern(round, pattern, "after the kill");

    // The site's retry completes the registration without repeating a line.
    const test::Outcome retry = test::run_together({launch(round)})[0];
    EXPECT_EQ(retry.exit_status, 1) << retry.err;
    EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
    check_pattern(round, pattern, "after the retry");
    EXPECT_FALSE(fs::exists(store.staged())) << "round " << round;
    filed_per_group[round % groups].push_back(file_of(round));
    const std::string group = group_of(round);
    EXPECT_EQ(test::list_entries(read_bytes(store.data() / "DobbyFile" / group), "file list"),
              filed_per_group[round % groups])
        << "round " << round;
    check_lists(round);
    if (::testing::Test::HasFailure()) break;  // one broken round tells the story
  }
  std::vector<std::string> expected_groups;
  for (int g = 0; g < std::min(groups, rounds); ++g) expected_groups.push_back(group_of(g));
  EXPECT_EQ(test::list_entries(read_bytes(store.data() / "Dobby/dobegrouplist"), "group list"), expected_groups);
  // Without kills inside runs this test would prove nothing.
  EXPECT_GT(killed_while_running, 0);
  RecordProperty("killed_while_running", killed_while_running);
}

TEST_F(Interrupted, AKillAtEveryStepLeavesWholeListsAndOnePattern) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  kill_at_every_step({}, false);
}

// Where the file system refuses the no-replace rename, the move is a link and an unlink: a kill
// between the two leaves the pattern in both places, never in neither.
TEST_F(Interrupted, WithoutANoReplaceRenameAKillNeverLosesThePattern) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  kill_at_every_step({"-e", "inject=renameat2:error=EINVAL"}, true);
}

}  // namespace
}  // namespace zel
