// Registrations started together in one store: the list locks keep every list whole and free of
// repeats, and the no-replace move lets exactly one file reach a target.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "command/register_pattern.h"
#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/list_lines.h"
#include "support/processes.h"
#include "support/store.h"
#include "zel/store.h"

namespace zel {
namespace {

using test::Launch;
using test::Outcome;
using test::read_bytes;
using test::sorted_entries;
using Files = std::map<std::string, std::string>;

// A path as the registration's table holds it.
std::string platform_path(const std::filesystem::path& path) { return platform::path_bytes(path); }

std::vector<std::string> registration(const std::string& file, const std::string& group) {
  return {"filename_arg=" + file, "group_arg=" + group, "pattern_arg=p1", "comment_arg=same"};
}

std::string move_error(const std::string& base, const std::string& group, const std::string& file) {
  return "dobby-register: cannot move '" + base + "SetValueFile/FileData' to '" + base + "Dobby/" + group + "/" + file +
         "': No such file or directory\n";
}

const std::string nothing_staged = "dobby-register: refused: nothing is staged at '../zeldata/SetValueFile/FileData'\n";
// On Windows, where a run holds the upload from its check to its move, so that nobody renames it.
const std::string held_elsewhere =
    "dobby-register: refused: the staged upload '../zeldata/SetValueFile/FileData' is held by another program\n";

class Concurrency : public ::testing::Test {
 protected:
  test::Store store;
};

TEST_F(Concurrency, ManyRegistrationsIntoOneNewGroupKeepEveryListWhole) {
  constexpr int names = 32;
  constexpr int repeats = 16;  // the first 16 names are registered twice in the same round
  constexpr int rounds = 4;
  // Every process has its own working directory (and status file) one level below the root, so
  // that all of them find the store as "../zeldata/".
  std::vector<std::string> files;
  std::vector<Launch> launches;
  for (int i = 0; i < names + repeats; ++i) {
    const auto site = store.root() / ("w" + std::to_string(i));
    std::filesystem::create_directory(site);
    files.push_back("f" + std::to_string(i % names));
    launches.push_back({site, {}});
  }
  std::vector<std::string> expected_groups;
  for (int round = 0; round < rounds; ++round) {
    const std::string group = "g" + std::to_string(round);
    const std::string pattern = "pattern of round " + std::to_string(round);
    store.stage(pattern);
    const Files before = test::snapshot(store.data());
    for (std::size_t i = 0; i < launches.size(); ++i) launches[i].argv = registration(files[i], group);

    const std::vector<Outcome> outcomes = test::run_together(launches);

    // One process moved the single staged file and registered it. Every other one found it gone
    // or held by the mover before it wrote anything (refused), or gone at its move, after adding
    // its lines (a failed step).
    int movers = 0;
    std::string moved_as;
    std::vector<std::string> expected_files, expected_details;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const Outcome& run = outcomes[i];
      EXPECT_EQ(run.exit_status, 1) << "process " << i << " round " << round << ": " << run.err;
      EXPECT_EQ(run.out, "") << "process " << i;
      // A run of the mover's own file name may come after the move: a re-registration.
      const bool reregistered = run.err == "dobby-register: '../zeldata/Dobby/" + group + "/" + files[i] +
                                               "' is filed already; nothing is staged\n";
      EXPECT_EQ(read_bytes(launches[i].directory / "TimeExec.dat"),
                run.err.empty() || reregistered ? "0\r\n" : "-1\r\n")
          << i;
      if (run.err.empty()) {
        ++movers;
        moved_as = files[i];
      } else if (run.err != nothing_staged && run.err != held_elsewhere && !reregistered) {
        EXPECT_EQ(run.err, move_error("../zeldata/", group, files[i])) << i;
      }
      if (run.err != nothing_staged && run.err != held_elsewhere) {
        expected_files.push_back(files[i]);
        expected_details.push_back(files[i] + "," + group + ",same");
      }
    }
    ASSERT_EQ(movers, 1) << "round " << round;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i].err.find("is filed already") != std::string::npos) {
        EXPECT_EQ(files[i], moved_as) << i;
      }
    }

    expected_groups.push_back(group);
    for (auto* expected : {&expected_files, &expected_details}) {
      std::sort(expected->begin(), expected->end());
      expected->erase(std::unique(expected->begin(), expected->end()), expected->end());
    }
    const std::string group_list = read_bytes(store.data() / "Dobby/dobegrouplist");
    const std::string file_list = read_bytes(store.data() / "DobbyFile" / group);
    const std::string detail_list = read_bytes(store.data() / "DobbyList" / group);
    // Rounds follow one another, so the group list's order is known.
    EXPECT_EQ(test::list_entries(group_list, "group list"), expected_groups);
    EXPECT_EQ(sorted_entries(file_list, "file list"), expected_files) << "round " << round;
    EXPECT_EQ(sorted_entries(detail_list, "detail list"), expected_details) << "round " << round;

    // Nothing else in the store changed: the staged file now stands, whole, at the mover's target.
    Files expected = before;
    expected.erase("SetValueFile/FileData");
    expected["Dobby/dobegrouplist"] = group_list;
    expected["DobbyFile/" + group] = file_list;
    expected["DobbyList/" + group] = detail_list;
    expected["Dobby/" + group] = "<dir>";
    expected["Dobby/" + group + "/" + moved_as] = pattern;
    EXPECT_EQ(test::snapshot(store.data()), expected) << "round " << round;
    EXPECT_FALSE(std::filesystem::exists(store.staged()));
  }
}

// Two tables whose pattern and list directories are one and the same, each with its own staging
// directory: two registrations of the same file name, on two threads, race for one target. (A
// store directory may not be a link, so two stores cannot share them; two tables can.)
TEST_F(Concurrency, TwoMovesToOneTargetNeverOverwrite) {
  const DataDirs dirs_a = make_data_dirs(platform_path(store.data()) + "/");
  const auto other = store.root() / "other";
  std::filesystem::create_directories(other / "SetValueFile");
  DataDirs dirs_b = dirs_a;
  dirs_b.set_value_file_dir = platform_path(other / "SetValueFile") + "/";
  const auto staged_b = other / "SetValueFile/FileData";

  constexpr int rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    const std::string group = "g" + std::to_string(round);
    const std::string a = "A" + std::to_string(round), b = "B" + std::to_string(round);
    store.stage(a);
    test::write_bytes(staged_b, b);
    ::testing::internal::CaptureStderr();
    std::array<int, 2> results{};
    std::thread run_b([&] { results[1] = register_pattern("f", group, "p1", "same", dirs_b); });
    results[0] = register_pattern("f", group, "p1", "same", dirs_a);
    run_b.join();
    const std::string err = ::testing::internal::GetCapturedStderr();

    const std::string target = read_bytes(store.data() / "Dobby" / group / "f");
    ASSERT_TRUE(target == a || target == b) << "round " << round << ": target holds '" << target << "'";
    const bool a_won = target == a;
    // The loser's upload is untouched in its own staging directory, and it says why: it met the
    // winner's pattern at its check or at its move, a re-registration either way.
    EXPECT_EQ(read_bytes(a_won ? staged_b : store.staged()), a_won ? b : a) << "round " << round;
    EXPECT_FALSE(std::filesystem::exists(a_won ? store.staged() : staged_b)) << "round " << round;
    const DataDirs& lost = a_won ? dirs_b : dirs_a;
    const std::string filed = store::quoted(dirs_a.dobby_dir + group + "/f");
    const std::string stays = store::quoted(lost.set_value_file_dir + "FileData");
    EXPECT_TRUE(err == "dobby-register: " + filed + " is filed already; the staged " + stays + " stays where it is\n" ||
                err ==
                    "dobby-register: " + filed + " was filed meanwhile; the staged " + stays + " stays where it is\n")
        << "round " << round << ": " << err;
    EXPECT_EQ(results, (std::array<int, 2>{0, 0})) << "round " << round;
    // Both registrations wrote the same lines, each list holds them once.
    EXPECT_EQ(read_bytes(store.data() / "DobbyFile" / group), "f\r\n");
    EXPECT_EQ(read_bytes(store.data() / "DobbyList" / group), "f," + group + ",same\r\n");
    std::filesystem::remove(a_won ? staged_b : store.staged());
  }
  std::vector<std::string> groups;
  for (int round = 0; round < rounds; ++round) groups.push_back("g" + std::to_string(round));
  EXPECT_EQ(test::list_entries(read_bytes(store.data() / "Dobby/dobegrouplist"), "group list"), groups);
}

}  // namespace
}  // namespace zel
