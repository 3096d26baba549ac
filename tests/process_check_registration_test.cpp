// dobby-check against dobby-register: whatever registrations made a store, it is clean; and a
// repair running among 32 registrations (on threads, each with its own staging directory) into the
// same groups loses none of their lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "command/register_pattern.h"
#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/list_lines.h"
#include "support/processes.h"
#include "support/run_command.h"
#include "support/store.h"

namespace zel {
namespace {

using test::read_bytes;

// Random sequences of registrations, as the site makes them: random group and file names (some
// refused: a separator, a line end, a comma, "..", the group list's name), comments with commas and spaces,
// re-registrations with a new comment. An upload is staged for each file not yet filed, as the site stages one, and one
// that a refused registration left is discarded, as the site would.
TEST(CheckAfterRegistrations, AnySequenceOfRegistrationsLeavesNothingToFind) {
  std::mt19937 random(20261220);
  const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto name = [&]() {
    static const std::vector<std::string> pieces{"a", "B",  "7", "(",  ")",  "-",  "_",  " ", "\xc3\xa9",     "x.y",
                                                 ".", "..", "/", "\\", "\r", "\n", "\t", ",", "dobegrouplist"};
    std::string text;
    for (std::size_t length = 1 + pick(4); text.size() < length;) text += pieces[pick(pieces.size())];
    return text;
  };
  for (int round = 0; round < 12; ++round) {
    test::Store store;
    std::vector<std::string> groups, files;
    for (int i = 0; i < 3; ++i) groups.push_back(name());
    for (int i = 0; i < 6; ++i) files.push_back(name());
    std::set<std::pair<std::string, std::string>> filed;
    for (int registration = 0; registration < 30; ++registration) {
      const std::string& group = groups[pick(groups.size())];
      const std::string& file = files[pick(files.size())];
      const std::string comment = pick(3) == 0 ? "" : "c " + std::to_string(pick(4)) + ", with " + name();
      const bool is_new = !filed.contains({group, file});
      if (is_new) store.stage("pattern " + std::to_string(registration));
      const auto run = test::run_command(
          store.site(), {"filename_arg=" + file, "group_arg=" + group, "pattern_arg=p", "comment_arg=" + comment});
      ASSERT_EQ(run.exit_status, 1) << run.err;
      if (read_bytes(store.site() / "TimeExec.dat") == "0\r\n") filed.insert({group, file});
      if (std::filesystem::exists(store.staged())) std::filesystem::remove(store.staged());
    }
    const auto check = test::run_check(store.site(), {"--quiet"});
    EXPECT_EQ(check.out, "") << "round " << round;
    EXPECT_EQ(check.err, "") << "round " << round;
    EXPECT_EQ(check.exit_status, 0) << "round " << round;
  }
}

// Lists full of what a repair mends (LF line ends, empty and repeated lines), long enough for the
// repair to take a while, repaired while 32 registrations add new files to the same groups.
TEST(CheckAfterRegistrations, ARepairAmongRegistrationsLosesNoLine) {
  constexpr int groups = 4;
  constexpr int old_entries = 1500;
  constexpr int least_registrations = 32;
  for (int round = 0; round < 6; ++round) {
    test::Store store;
    std::string group_list;
    for (int g = 0; g < groups; ++g) {
      const std::string group = "g" + std::to_string(g);
      group_list += group + "\n\n" + group + "\r\n";
      std::filesystem::create_directory(store.data() / "Dobby" / group);
      std::string file_list, detail_list;
      for (int i = 0; i < old_entries; ++i) {
        const std::string file = "old" + std::to_string(i);
        file_list +=
            file + (i % 3 == 0 ? "\n" : "\r\n") + (i % 7 == 0 ? file + "\r\n" : "") + (i % 11 == 0 ? "\r\n" : "");
        detail_list += file + "," + group + ",c\n";
      }
      test::write_bytes(store.data() / "DobbyFile" / group, file_list);
      test::write_bytes(store.data() / "DobbyList" / group, detail_list);
    }
    test::write_bytes(store.data() / "Dobby" / "dobegrouplist", group_list);

    // Eight tables, each naming the store's pattern and list directories and a staging directory
    // of its own, so that each registration of a wave files its own upload. (A store directory may
    // not be a link, so eight stores cannot share them; eight tables can.)
    constexpr int wave_size = 8;
    std::vector<DataDirs> tables;
    for (int k = 0; k < wave_size; ++k) {
      const auto staging = store.root() / ("staging" + std::to_string(k));
      std::filesystem::create_directory(staging);
      tables.push_back(make_data_dirs(platform::path_bytes(store.data()) + "/"));
      tables.back().set_value_file_dir = platform::path_bytes(staging) + "/";
    }
    // The repair starts first; registrations follow in waves started together, at least 32 and on
    // until the repair has ended, so that they meet it reading, rewriting and flushing each list.
    const pid_t repair = test::start_process({store.site(), {ZEL_CHECK_PATH, "--repair", "--quiet"}, ZEL_CHECK_PATH});
    ASSERT_GT(repair, 0);
    int made = 0;
    int status = 0;
    bool repaired = false;
    while (made < least_registrations || !repaired) {
      // A wave: eight registrations at once, on threads of their own.
      std::array<int, wave_size> results{};
      ::testing::internal::CaptureStderr();
      std::vector<std::thread> wave;
      for (int k = 0; k < wave_size; ++k) {
        const int i = made + k;
        test::write_bytes(store.root() / ("staging" + std::to_string(k)) / "FileData", "p");
        wave.emplace_back([&, i, k] {
          results[static_cast<std::size_t>(k)] =
              register_pattern("new" + std::to_string(i), "g" + std::to_string(i % groups), "p", "c",
                               tables[static_cast<std::size_t>(k)]);
        });
      }
      for (std::thread& run : wave) run.join();
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(results, (std::array<int, wave_size>{})) << "round " << round;
      made += wave_size;
      repaired = repaired || ::waitpid(repair, &status, WNOHANG) == repair;
    }
    // Nothing failed; what the repair saw last may be a registration half done, so findings may remain.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << status;

    std::vector<std::string> expected_groups;
    for (int g = 0; g < groups; ++g) {
      const std::string group = "g" + std::to_string(g);
      expected_groups.push_back(group);
      std::vector<std::string> files, details;
      for (int i = 0; i < old_entries; ++i) {
        files.push_back("old" + std::to_string(i));
        details.push_back("old" + std::to_string(i) + "," + group + ",c");
      }
      for (int i = g; i < made; i += groups) {
        files.push_back("new" + std::to_string(i));
        details.push_back("new" + std::to_string(i) + "," + group + ",c");
      }
      std::sort(files.begin(), files.end());
      std::sort(details.begin(), details.end());
      // Every line whole and CR LF, each entry once: the repair's and the registrations' alike.
      EXPECT_EQ(test::sorted_entries(read_bytes(store.data() / "DobbyFile" / group), "file list"), files)
          << "round " << round << " group " << group;
      EXPECT_EQ(test::sorted_entries(read_bytes(store.data() / "DobbyList" / group), "detail list"), details)
          << "round " << round << " group " << group;
    }
    EXPECT_EQ(test::sorted_entries(read_bytes(store.data() / "Dobby" / "dobegrouplist"), "group list"),
              expected_groups);
  }
}

}  // namespace
}  // namespace zel
