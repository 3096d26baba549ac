// What a power loss can leave of registrations: their file system operations, recorded under
// strace, replayed into every state a crash may keep of them; each state must keep the store's
// promises, and the same registrations run on it again must complete without repeating a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/crash_model.h"
#include "support/file_bytes.h"
#include "support/fs_trace.h"
#include "support/line_rule.h"
#include "support/processes.h"
#include "support/run_command.h"
#include "support/store.h"
#include "support/temp_dir.h"
#include "zel/store.h"

namespace zel {
namespace {

// Where a crash fell, for a message: "before the first operation" or "after operation 3 of 9, ...".
std::string crash_point(const test::Recording& recording, std::size_t after) {
  if (after == 0) return "before the first operation";
  return "after operation " + std::to_string(after) + " of " + std::to_string(recording.ops.size()) + ", " +
         store::printable(recording.ops[after - 1].what);
}

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

constexpr const char* staged_path = "zeldata/SetValueFile/FileData";
constexpr std::size_t most_faults_shown = 4;

struct Registration {
  std::string site;  // working directory below the root
  std::string file, group, comment;

  [[nodiscard]] std::vector<std::string> tokens() const {
    return {"filename_arg=" + file, "group_arg=" + group, "pattern_arg=p", "comment_arg=" + comment};
  }
  [[nodiscard]] std::string target() const { return "zeldata/Dobby/" + group + "/" + file; }
  [[nodiscard]] std::string status() const { return site + "/TimeExec.dat"; }
  // Each line it adds, with its list.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> lines() const {
    return {{"zeldata/Dobby/dobegrouplist", group},
            {"zeldata/DobbyFile/" + group, file},
            {"zeldata/DobbyList/" + group, file + "," + group + "," + comment}};
  }
};

bool is_list(const std::string& path) {
  return path == "zeldata/Dobby/dobegrouplist" || path.starts_with("zeldata/DobbyFile/") ||
         path.starts_with("zeldata/DobbyList/");
}

std::string shown(const Files& files) {
  std::string text;
  for (const auto& [path, bytes] : files) text += "\n    " + path + ": " + store::printable(bytes);
  return text;
}

std::string shown(const std::vector<std::string>& lost) {
  std::string text;
  for (const std::string& op : lost) text += "\n  " + store::printable(op);
  return text;
}

// The lines of list bytes: CR LF lines, then the unended rest (possibly empty).
struct Lines {
  std::vector<std::string> ended;
  std::string unended;
  bool bare_lf = false;
};

Lines lines_of(const std::string& bytes) {
  Lines lines;
  std::size_t start = 0;
  for (std::size_t lf = bytes.find('\n'); lf != std::string::npos; lf = bytes.find('\n', start)) {
    std::string line = bytes.substr(start, lf - start);
    if (line.empty() || line.back() != '\r') lines.bare_lf = true;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.ended.push_back(line);
    start = lf + 1;
  }
  lines.unended = bytes.substr(start);
  return lines;
}

// A torn entry: a part of a known entry, perhaps with the CR of its line end.
bool is_remnant(const std::string& line, const std::set<std::string>& known) {
  const std::string bare = line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
  return std::any_of(known.begin(), known.end(), [&](const std::string& entry) {
    return entry.starts_with(bare) && (bare.size() < entry.size() || line.size() > bare.size());
  });
}

// Why a list breaks the promises, or "": whole CR LF lines except at most one unended last line,
// none twice, each a known entry (or, once the list was appended to after a crash, a torn one
// that the append ended).
std::string list_fault(const std::string& bytes, const std::set<std::string>& known, bool remnants_ended) {
  const Lines lines = lines_of(bytes);
  if (lines.bare_lf) return "a line ends in LF alone";
  std::set<std::string> seen;
  for (const std::string& line : lines.ended) {
    if (!seen.insert(line).second) return "the entry '" + store::printable(line) + "' is there twice";
    if (!known.contains(line) && !(remnants_ended && is_remnant(line, known))) {
      return "the line '" + store::printable(line) + "' is no entry";
    }
  }
  if (!lines.unended.empty()) {
    if (seen.contains(lines.unended)) return "the entry '" + store::printable(lines.unended) + "' is there twice";
    if (!is_remnant(lines.unended, known) && !known.contains(lines.unended)) {
      return "the unended line '" + store::printable(lines.unended) + "' is no part of an entry";
    }
  }
  return "";
}

const Registration first{"zel", "f01", "g1", "plain"};
const Registration second{"zel", "f02", "g1", "other"};
const Registration renamed_comment{"zel", "f01", "g1", "second"};
const Registration elsewhere{"zelb", "f02", "g1", "other"};
const Registration recommented_elsewhere{"zelb", "f01", "g1", "second"};

class CrashStates : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::strace_can_trace()) {
      if (std::getenv("CI") != nullptr) FAIL() << "strace is needed to record the registrations";
      ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
    }
  }

  // A working directory of its own below the root for a registration there.
  void add_site(const std::string& site) const { fs::create_directories(store.root() / site); }

  // The registration under strace, recorded into a log of its own, with further strace `options`.
  test::Launch traced(const Registration& r, const std::vector<std::string>& options = {}) {
    const std::string log = (logs.path() / ("run" + std::to_string(runs.size()) + ".log")).string();
    runs.push_back({log, r.site});
    run_of.push_back(&r);
    test::Launch launch{store.root() / r.site, test::recording_options(log), "strace", {"ASAN_OPTIONS=detect_leaks=0"}};
    launch.argv.insert(launch.argv.end(), options.begin(), options.end());
    launch.argv.push_back(ZEL_COMMAND_PATH);
    const std::vector<std::string> tokens = r.tokens();
    launch.argv.insert(launch.argv.end(), tokens.begin(), tokens.end());
    return launch;
  }

  // A registration done beforehand, untraced and durable; its status file is removed, so that a
  // "0" in a crash state is always the traced run's.
  void registered_before(const Registration& r, const std::string& pattern) const {
    store.stage(pattern);
    ASSERT_EQ(test::run_command_typed(store.root() / r.site, r.tokens()).exit_status, 1);
    fs::remove(store.root() / r.status());
  }

  // An empty store and no working directory but the site's, nothing recorded: a case starts over.
  void fresh_start() {
    for (const auto& entry : fs::directory_iterator(store.root())) {
      if (entry.path() != store.site() && entry.path() != store.data()) fs::remove_all(entry.path());
    }
    fs::remove(store.root() / first.status());
    for (const char* dir : {"Dobby", "DobbyFile", "DobbyList", "SetValueFile"}) {
      fs::remove_all(store.data() / dir);
      fs::create_directory(store.data() / dir);
    }
    runs.clear();
    run_of.clear();
    outcomes.clear();
  }

  void start() { before = test::load_tree(store.root()); }

  void ran(const std::vector<test::Outcome>& ended) { outcomes.insert(outcomes.end(), ended.begin(), ended.end()); }

  // Records what the runs did, checks the recording against the store they left, and checks every
  // crash state of the runs, printing the figures.
  void explore(const std::string& name) {
    ASSERT_EQ(outcomes.size(), runs.size());
    const test::Recording recording = test::record(before, runs);
    ASSERT_EQ(recording.problems, "");
    // The replay of the recorded operations must arrive where the runs did, or the model is wrong.
    ASSERT_EQ(test::files_of(recording.live), test::snapshot(store.root())) << "the recording missed a call";
    if (order_check) order_check(recording.ops);

    // What each working directory's last run reported: the lines and the move it did not say failed.
    std::map<std::string, std::string> reported_errors;
    for (std::size_t i = 0; i < runs.size(); ++i) reported_errors[run_of[i]->site] = outcomes[i].err;

    // The registrations in the order they first ran, each once, for the retries.
    std::vector<const Registration*> again;
    for (const Registration* r : run_of) {
      if (std::find(again.begin(), again.end(), r) == again.end()) again.push_back(r);
    }
    const Files initial = test::files_of(before);
    std::set<std::string> known;
    for (const auto& [path, bytes] : initial) {
      if (!is_list(path)) continue;
      const Lines lines = lines_of(bytes);
      known.insert(lines.ended.begin(), lines.ended.end());
    }
    for (const Registration* r : again) {
      for (const auto& [list, line] : r->lines()) known.insert(line);
    }
    // Where the upload may stand: staged, or at a target that did not exist before.
    std::vector<std::string> places{staged_path};
    for (const Registration* r : again) {
      if (!initial.contains(r->target())) places.push_back(r->target());
    }

    std::set<Files> seen, retries;
    std::size_t broken = 0;
    std::map<std::string, int> faults;
    const auto visit = [&](const test::CrashState& state) {
      const Files files = test::files_of(state.tree);
      if (!seen.insert(files).second) return;
      std::string fault = promise_fault(files, known, places, initial, reported_errors, again);
      // A retry writes the status files over, so states that differ only there retry alike.
      Files retried = files;
      std::erase_if(retried, [](const auto& entry) { return entry.first.ends_with("/TimeExec.dat"); });
      if (fault.empty() && retries.insert(retried).second) {
        fault = retry_fault(state.tree, known, places, initial, again);
      }
      if (fault.empty()) return;
      ++broken;
      // The first state of each kind of fault in full; the others only counted.
      if (++faults[fault] > 1 || faults.size() > most_faults_shown) return;
      const std::string last = crash_point(recording, state.after);
      ADD_FAILURE() << name << ": a crash " << last << " can leave a state that breaks a promise: " << fault
                    << "\n  the state:" << shown(files) << shown(state.lost);
    };
    const test::Exploration done = test::explore(recording.initial, recording.ops, test::Bounds{}, visit);
    std::cout << "crash states, " << name << ": " << recording.ops.size() << " operations, " << done.crash_points
              << " crash points (" << done.sampled_points << " sampled), " << done.combinations << " combinations, "
              << seen.size() << " distinct states checked (" << retries.size() << " run again), " << broken
              << " broken\n";
    for (const auto& [fault, count] : faults) std::cout << "  " << count << " broken: " << fault << "\n";
    RecordProperty("distinct_states", static_cast<int>(seen.size()));
    EXPECT_GT(seen.size(), recording.ops.size() / 2);  // the exploration did explore
  }

  // The promises a crash state itself keeps, or why it does not.
  [[nodiscard]] std::string promise_fault(const Files& files, const std::set<std::string>& known,
                                          const std::vector<std::string>& places, const Files& initial,
                                          const std::map<std::string, std::string>& reported_errors,
                                          const std::vector<const Registration*>& registrations) const {
    for (const auto& [path, bytes] : files) {
      if (!is_list(path) || bytes == "<dir>") continue;
      if (const std::string fault = list_fault(bytes, known, false); !fault.empty()) return path + ": " + fault;
    }
    if (std::string fault = placement_fault(files, places, initial); !fault.empty()) return fault;
    for (const Registration* r : registrations) {
      const auto status = files.find(r->status());
      if (status == files.end() || status->second != "0\r\n") continue;
      const std::string& errors = reported_errors.at(r->site);
      for (const auto& [list, line] : r->lines()) {
        if (errors.find("cannot add '" + line + "'") != std::string::npos) continue;
        const auto it = files.find(list);
        if (it == files.end() || !test::reference_has_line(it->second, line)) {
          return r->status() + " holds 0, but " + list + " lacks its line '" + line + "'";
        }
      }
      if (errors.find("cannot move") != std::string::npos) continue;
      const std::string expected = initial.contains(r->target()) ? initial.at(r->target()) : upload;
      const auto target = files.find(r->target());
      if (target == files.end() || target->second != expected) {
        return r->status() + " holds 0, but " + r->target() + " does not hold the pattern";
      }
    }
    return "";
  }

  // The upload stands, whole, in exactly one place (in two only where the move is a link and an
  // unlink); a target there before keeps its bytes.
  [[nodiscard]] std::string placement_fault(const Files& files, const std::vector<std::string>& places,
                                            const Files& initial) const {
    int holding = 0;
    for (const std::string& place : places) {
      const auto it = files.find(place);
      if (it == files.end()) continue;
      if (it->second != upload) return place + " holds '" + store::printable(it->second) + "', not the upload";
      ++holding;
    }
    if (!upload.empty() && holding == 0) return "the upload is lost";
    if (holding > (may_double ? 2 : 1)) return "the upload stands in " + std::to_string(holding) + " places";
    for (const auto& [path, bytes] : initial) {
      if (!path.starts_with("zeldata/Dobby/") || is_list(path) || bytes == "<dir>") continue;
      const auto it = files.find(path);
      if (it == files.end() || it->second != bytes) return path + ", filed before, is changed or gone";
    }
    return "";
  }

  // The registrations run again, in order, on the state: each completes, no line repeats, and the
  // upload ends at one target with the lines of its registration.
  [[nodiscard]] std::string retry_fault(const test::Tree& state, const std::set<std::string>& known,
                                        const std::vector<std::string>& places, const Files& initial,
                                        const std::vector<const Registration*>& registrations) const {
    const test::TempDir dir(retry_parent());
    test::materialize(state, dir.path());
    std::string retried;
    for (const Registration* r : registrations) {
      fs::create_directories(dir.path() / r->site);
      const test::CommandRun run = test::run_command_typed(dir.path() / r->site, r->tokens());
      retried += run.err;
      if (run.exit_status != 1) return "run again, " + r->site + " exits " + std::to_string(run.exit_status);
      for (const char* failure : {"cannot add", "cannot create", "cannot flush"}) {
        if (run.err.find(failure) != std::string::npos) return "run again: " + run.err;
      }
    }
    const Files files = test::snapshot(dir.path());
    const std::string after = "after the registrations ran again (" + store::printable(retried) + "): ";
    for (const auto& [path, bytes] : files) {
      if (!is_list(path) || bytes == "<dir>") continue;
      if (const std::string fault = list_fault(bytes, known, true); !fault.empty()) return after + path + ": " + fault;
    }
    if (const std::string fault = placement_fault(files, places, initial); !fault.empty()) return after + fault;
    if (!upload.empty() && !may_double && files.contains(staged_path)) return after + "the upload is still staged";
    for (const Registration* r : registrations) {
      const auto target = files.find(r->target());
      const bool filed = target != files.end() && (target->second == upload || initial.contains(r->target()));
      if (!filed) continue;
      const auto status = files.find(r->status());
      if (status == files.end() || status->second != "0\r\n") return after + r->status() + " does not hold 0";
      for (const auto& [list, line] : r->lines()) {
        if (!files.contains(list) || !test::reference_has_line(files.at(list), line)) {
          return after + list + " lacks '" + line + "'";
        }
      }
    }
    return "";
  }

  // Kills a first registration on entering flush `first`, then each later one up to `last` (0:
  // until it makes fewer flushes and is not killed), each time running it again and exploring.
  void kill_at_each_flush(int first_flush, int last_flush) {
    int killed_runs = 0;
    for (int flush = first_flush; last_flush == 0 || flush <= last_flush; ++flush) {
      SCOPED_TRACE("killed at flush " + std::to_string(flush));
      fresh_start();
      store.stage(upload);
      start();
      const test::Outcome killed =
          test::run_together({traced(first, {"-e", "inject=fsync:signal=KILL:when=" + std::to_string(flush)})})[0];
      if (killed.exit_status == 1) break;  // it makes fewer flushes: every one had its turn
      ++killed_runs;
      ran({killed});
      ran(test::run_together({traced(first)}));
      explore("a run killed at flush " + std::to_string(flush) + ", then run again");
    }
    EXPECT_GT(killed_runs, 0) << "the registration was never killed";
  }

  // Where the states are built to run again: in memory where it can be, as nothing there needs a
  // disk, and a run's flushes then cost nothing.
  static fs::path retry_parent() {
    std::error_code error;
    return fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
  }

  test::Store store;
  test::TempDir logs;
  std::string upload = "the pattern";
  bool may_double = false;                                        // the move is a link and an unlink
  std::function<void(const std::vector<test::Op>&)> order_check;  // that the runs met as the case says
  test::Tree before;
  std::vector<test::TracedRun> runs;
  std::vector<const Registration*> run_of;
  std::vector<test::Outcome> outcomes;
};

TEST_F(CrashStates, AFirstRegistrationIntoANewGroup) {
  store.stage(upload);
  start();
  ran(test::run_together({traced(first)}));
  explore("a first registration into a new group");
}

TEST_F(CrashStates, ASecondFileIntoTheGroup) {
  registered_before(first, "the first pattern");
  store.stage(upload);
  start();
  ran(test::run_together({traced(second)}));
  explore("a second file into the group");
}

TEST_F(CrashStates, AReRegistrationWithANewComment) {
  registered_before(first, "the pattern");
  upload = "";  // nothing staged: the pattern is filed already
  start();
  ran(test::run_together({traced(renamed_comment)}));
  explore("a re-registration with a new comment");
}

TEST_F(CrashStates, TheLinkThenUnlinkMove) {
  store.stage(upload);
  may_double = true;
  start();
  // The file system refuses the no-replace rename, as some do: the move is a link and an unlink.
  ran(test::run_together({traced(first, {"-e", "inject=renameat2:error=EINVAL"})}));
  explore("the link-then-unlink move");
}

TEST_F(CrashStates, ARegistrationThatFindsItsGroupDirectoryMadeByAnotherRun) {
  add_site(elsewhere.site);
  store.stage(upload);
  start();
  // The first run stands still for a second once it has made the group directory; the second,
  // in another working directory, registers into that directory meanwhile.
  const test::Launch held = traced(first, {"-e", "inject=mkdir:delay_exit=1000000"});
  auto first_run = std::async(std::launch::async, [&] { return test::run_together({held})[0]; });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(store.data() / "Dobby/g1") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const test::Outcome other = test::run_together({traced(elsewhere)})[0];
  ran({first_run.get(), other});
  order_check = [](const std::vector<test::Op>& ops) {
    const auto of_run = [](int run) { return [run](const test::Op& op) { return op.run == run; }; };
    const auto made = std::find_if(ops.begin(), ops.end(), [](const test::Op& op) {
      return op.run == 0 && op.what.find(": mkdir ") != std::string::npos;
    });
    ASSERT_NE(made, ops.end());
    // Every operation of the second run lies between the first run's mkdir and its next one.
    const auto next_of_first = std::find_if(made + 1, ops.end(), of_run(0));
    EXPECT_EQ(std::find_if(ops.begin(), made, of_run(1)), made);
    EXPECT_EQ(std::find_if(next_of_first, ops.end(), of_run(1)), ops.end());
  };
  explore("a registration that finds its group directory made by another run");
}

// Started together in two working directories: a new file and a re-registration with a new
// comment into one group, each needing what the other may be writing (both never need the one
// staged upload, which would refuse the later of them outright). Each run is slowed at its opens
// and flushes so that their calls interleave; should one still finish before the other begins,
// the pair runs again, three times at most.
TEST_F(CrashStates, TwoRegistrationsInterleaved) {
  const std::vector<std::string> slowed{"-e", "inject=openat,fsync:delay_exit=2000"};
  const auto interleaved = [](const std::vector<test::Op>& ops) {
    int turns = 0;
    for (std::size_t i = 1; i < ops.size(); ++i) turns += ops[i].run != ops[i - 1].run ? 1 : 0;
    return turns >= 2;
  };
  for (int attempt = 1; attempt <= 3; ++attempt) {
    fresh_start();
    add_site(recommented_elsewhere.site);
    registered_before(first, "the first pattern");
    store.stage(upload);
    start();
    ran(test::run_together({traced(second, slowed), traced(recommented_elsewhere, slowed)}));
    if (interleaved(test::record(before, runs).ops)) break;
  }
  order_check = [&](const std::vector<test::Op>& ops) { EXPECT_TRUE(interleaved(ops)) << "the runs never met"; };
  explore("two registrations interleaved");
}

// A first run killed on entering each of its flushes in turn, then the same registration run
// again: the second run must flush what the first left unflushed before it writes "0". In two
// tests, so that they run side by side: the first six flushes (the lists' and their
// directories'), then every later one.
TEST_F(CrashStates, ARunKilledAtEachOfItsFirstSixFlushesThenRunAgain) { kill_at_each_flush(1, 6); }

TEST_F(CrashStates, ARunKilledAtEachLaterFlushThenRunAgain) { kill_at_each_flush(7, 0); }

// What a power loss can leave of a repair: dobby-check --repair recorded and replayed like the
// registrations. With no journal beside it, a list holds its bytes from before the repair or
// from after it (and perhaps, after it, part of a registration's line); with one, the next check
// says that a repair was cut short. Either way the next repair leaves the list as a repair of
// the first state leaves it, with no journal, and a repair after that changes nothing.
class RepairCrashStates : public CrashStates {
 protected:
  // The repair under strace, slowed at each flush by `delay` microseconds.
  test::Launch traced_repair(int delay = 0) {
    const std::string log = (logs.path() / ("run" + std::to_string(runs.size()) + ".log")).string();
    runs.push_back({log, first.site});
    test::Launch launch{
        store.root() / first.site, test::recording_options(log), "strace", {"ASAN_OPTIONS=detect_leaks=0"}};
    if (delay > 0) {
      launch.argv.insert(launch.argv.end(), {"-e", "inject=fsync:delay_exit=" + std::to_string(delay)});
    }
    launch.argv.insert(launch.argv.end(), {ZEL_CHECK_PATH, "--repair", "--quiet"});
    return launch;
  }

  // The list files of a state (the journals and their staging names among them).
  static Files lists_of(const Files& files) {
    Files lists;
    for (const auto& [path, bytes] : files) {
      if (is_list(path) && bytes != "<dir>") lists.emplace(path, bytes);
    }
    return lists;
  }

  static bool is_leftover(const std::string& path) {
    return path.ends_with(",repair") || path.ends_with(",repair-new");
  }

  // The store's lists once `tree` has been repaired, and what a second repair printed.
  struct Repaired {
    std::string check;  // what a plain check printed first
    Files lists;
    std::string again;  // what a second repair printed
  };
  static Repaired repaired(const test::Tree& tree) {
    const test::TempDir dir(retry_parent());
    test::materialize(tree, dir.path());
    const fs::path site = dir.path() / first.site;
    Repaired result;
    result.check = test::run_check(site, {"--quiet"}).out;
    test::run_check(site, {"--repair", "--quiet"});
    result.lists = lists_of(test::snapshot(dir.path()));
    const std::string again = test::run_check(site, {"--repair", "--quiet"}).out;
    for (std::size_t at = again.find(": repaired: "); at != std::string::npos;
         at = again.find(": repaired: ", at + 1)) {
      result.again += again.substr(again.rfind('\n', at) + 1, again.find('\n', at) - again.rfind('\n', at));
    }
    return result;
  }

  // Why a crash state breaks the promises, or "". `settled`: the lists a repair of the state
  // before makes, perhaps with the registration's lines (`registered`, each with its list).
  [[nodiscard]] static std::string repair_fault(const test::Tree& state, const Files& before, const Files& settled,
                                                const Files& live, const Files& registered) {
    const Files lists = lists_of(test::files_of(state));
    std::set<std::string> cut_short;
    for (const auto& [path, bytes] : lists) {
      if (path.ends_with(",repair")) cut_short.insert(path.substr(0, path.size() - 7));
    }
    for (const auto& [path, bytes] : lists) {
      if (is_leftover(path) || cut_short.contains(path)) continue;
      // Before, after, or after with part of the registration's line.
      const std::string tail = registered.contains(path) ? registered.at(path) : "";
      bool whole = false;
      for (const Files* side : {&before, &settled, &live}) {
        const auto it = side->find(path);
        const std::string start = it == side->end() ? "" : it->second;
        if (bytes.starts_with(start) && tail.starts_with(bytes.substr(start.size()))) whole = true;
      }
      if (!whole) return path + " holds neither its content from before the repair nor from after it";
    }
    const Repaired next = repaired(state);
    for (const std::string& list : cut_short) {
      if (next.check.find(list.substr(list.find("zeldata/")) + ": interrupted-repair: ") == std::string::npos) {
        return "a check does not say that the repair of " + list + " was cut short: " + store::printable(next.check);
      }
    }
    for (const auto& [path, bytes] : next.lists) {
      if (is_leftover(path)) return "the next repair leaves " + path + " behind";
      const auto settled_at = settled.find(path);
      const auto live_at = live.find(path);
      const bool as_repaired = (settled_at != settled.end() && settled_at->second == bytes) ||
                               (live_at != live.end() && live_at->second == bytes);
      // A registration's own torn line, ended by the next repair, is the registrations' matter.
      if (!as_repaired && !registered.contains(path)) {
        return "the next repair leaves " + path + " holding '" + store::printable(bytes) + "'";
      }
    }
    if (!next.again.empty()) return "a second repair still changes: " + store::printable(next.again);
    return "";
  }

  // Records the runs, checks the recording, then every crash state, printing the figures.
  void explore_repair(const std::string& name, const Files& registered = {}) {
    const test::Recording recording = test::record(before, runs);
    ASSERT_EQ(recording.problems, "");
    ASSERT_EQ(test::files_of(recording.live), test::snapshot(store.root())) << "the recording missed a call";
    const Files initial = lists_of(test::files_of(before));
    const Files settled = repaired(before).lists;
    const Files live = lists_of(test::files_of(recording.live));
    std::set<Files> seen;
    std::size_t broken = 0;
    std::map<std::string, int> faults;
    const auto visit = [&](const test::CrashState& state) {
      if (!seen.insert(test::files_of(state.tree)).second) return;
      const std::string fault = repair_fault(state.tree, initial, settled, live, registered);
      if (fault.empty()) return;
      ++broken;
      if (++faults[fault] > 1 || faults.size() > most_faults_shown) return;
      const std::string last = crash_point(recording, state.after);
      ADD_FAILURE() << name << ": a crash " << last << " can leave a state that breaks a promise: " << fault
                    << "\n  the state:" << shown(test::files_of(state.tree)) << shown(state.lost);
    };
    const test::Exploration done = test::explore(recording.initial, recording.ops, test::Bounds{}, visit);
    std::cout << "crash states, " << name << ": " << recording.ops.size() << " operations, " << done.crash_points
              << " crash points (" << done.sampled_points << " sampled), " << done.combinations << " combinations, "
              << seen.size() << " distinct states checked, " << broken << " broken\n";
    for (const auto& [fault, count] : faults) std::cout << "  " << count << " broken: " << fault << "\n";
    RecordProperty("distinct_states", static_cast<int>(seen.size()));
    EXPECT_GT(seen.size(), 2u);  // the exploration did explore
  }

  // A group g1 whose pattern files f1 and g10 stand, with these lists.
  void group_with(const std::string& file_list, const std::string& detail_list, bool listed = true) const {
    fs::create_directory(store.data() / "Dobby/g1");
    test::write_bytes(store.data() / "Dobby/g1/f1", "p1");
    test::write_bytes(store.data() / "Dobby/g1/g10", "p10");
    if (listed) test::write_bytes(store.data() / "Dobby/dobegrouplist", "g1\r\n");
    if (!file_list.empty()) test::write_bytes(store.data() / "DobbyFile/g1", file_list);
    test::write_bytes(store.data() / "DobbyList/g1", detail_list);
  }
};

const std::string described = "f1,g1,c\r\ng10,g1,c\r\n";

TEST_F(RepairCrashStates, DuplicatesRemoved) {
  group_with("f1\r\nf1\r\ng10\r\n", described);
  start();
  test::run_together({traced_repair()});
  explore_repair("a repair that removes a duplicate");
}

TEST_F(RepairCrashStates, LineEndsMended) {
  group_with("f1\ng10", "f1,g1,c\n\ng10,g1,c\r\n");
  start();
  test::run_together({traced_repair()});
  explore_repair("a repair that mends line ends");
}

TEST_F(RepairCrashStates, LinesAddedToAMissingList) {
  group_with("", described, false);
  start();
  test::run_together({traced_repair()});
  explore_repair("a repair that adds lines to missing lists");
}

// The repair, slowed at its flushes, holds the file list's lock while a registration of a new
// file into the group waits for it.
TEST_F(RepairCrashStates, ARepairAndARegistrationInterleaved) {
  group_with("f1\r\nf1\r\ng10\r\n", described);
  store.stage(upload);
  start();
  const test::Launch repair = traced_repair(200000);
  auto repair_run = std::async(std::launch::async, [&] { return test::run_together({repair})[0]; });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const test::Launch registration = traced(second);
  const test::Outcome registered = test::run_together({registration})[0];
  repair_run.get();
  EXPECT_EQ(registered.err, "");
  explore_repair("a repair and a registration interleaved",
                 {{"zeldata/DobbyFile/g1", second.file + "\r\n"},
                  {"zeldata/DobbyList/g1", second.file + "," + second.group + "," + second.comment + "\r\n"}});
}

}  // namespace
}  // namespace zel
