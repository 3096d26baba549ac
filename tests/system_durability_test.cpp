// The order of the command's file system calls, as strace sees them: every list line, created
// directory and move is flushed before the next step, and all of it before the result is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/posix/fault_table.h"
#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/store.h"
#include "support/temp_dir.h"
#include "zel/lists.h"

namespace zel {
namespace {

using Events = std::vector<std::string>;

// Turns an strace log into one event per call on the store or the status file, naming the file
// instead of its descriptor: "fsync ../zeldata/Dobby/dobegrouplist", and a name in a directory the
// run opened by the directory's path and the name: "mkdir ../zeldata/Dobby/g1". Failed calls end
// in ": ERRNO". Calls on absolute paths (the loader, the sanitizer runtime) and their descriptors
// are left out.
Events store_events(const std::string& log) {
  static const std::regex call(R"(^(?:\d+\s+)?(\w+)\((.*)\)\s+=\s+(-?\d+)(?:\s+(E[A-Z]+))?)");
  static const std::regex named(R"((AT_FDCWD|\d+), "((?:[^"\\]|\\.)*)\")");
  static const std::regex quoted(R"("((?:[^"\\]|\\.)*)\")");
  std::map<std::string, std::string> open_files;  // descriptor -> path
  Events events;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, call)) continue;
    const std::string name = m[1], args = m[2], result = m[3], error = m[4];
    const std::string outcome = result.starts_with("-") ? ": " + error : "";
    const std::string fd = args.substr(0, args.find(','));
    if (name == "openat" || name == "mkdirat" || name == "renameat2" || name == "linkat" || name == "unlinkat") {
      std::vector<std::string> paths;  // each named from the working directory
      bool outside = false;
      for (auto it = std::sregex_iterator(args.begin(), args.end(), named); it != std::sregex_iterator(); ++it) {
        const std::string dir = (*it)[1], path = (*it)[2];
        if (dir == "AT_FDCWD") {
          outside = outside || path.starts_with("/");
          paths.push_back(path);
        } else if (open_files.contains(dir)) {
          paths.push_back(open_files[dir] + "/" + path);
        } else {
          outside = true;
        }
      }
      if (paths.empty() || outside) continue;
      std::string event = (name == "renameat2" ? name : name.substr(0, name.size() - 2)) + " " + paths[0];
      if (paths.size() > 1) event += " " + paths[1];
      if (name == "openat" && args.find("O_DIRECTORY") != std::string::npos) event += " (directory)";
      events.push_back(event + outcome);
      if (name == "openat" && outcome.empty()) open_files[result] = paths[0];
    } else if (open_files.contains(fd)) {
      std::vector<std::string> texts;
      for (auto it = std::sregex_iterator(args.begin(), args.end(), quoted); it != std::sregex_iterator(); ++it) {
        texts.push_back((*it)[1]);
      }
      std::string event = name + " " + open_files[fd];
      if (name == "write" && !texts.empty()) event += " \"" + texts[0] + "\"";
      events.push_back(event + outcome);
      if (name == "close") open_files.erase(fd);
    }
  }
  return events;
}

class Durability : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::strace_can_trace()) {
      ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
    }
  }

  // Runs the registration of f01 in g1 under strace, with `extra` strace options, and returns the
  // store events in order.
  Events traced_registration(const std::string& comment = "plain", const std::vector<std::string>& extra = {},
                             const std::string& group = "g1") {
    const std::string log = (store.root() / "strace.log").string();
    test::Launch launch{store.site(),
                        {"strace", "-f", "-qq", "-s", "4096", "-o", log, "-e",
                         "trace=fsync,fdatasync,renameat2,linkat,unlinkat,mkdirat,openat,flock,write,close"},
                        "strace",
                        // The leak check cannot run under a tracer.
                        {"ASAN_OPTIONS=detect_leaks=0"}};
    launch.argv.insert(launch.argv.end(), extra.begin(), extra.end());
    for (const std::string& arg : {std::string(ZEL_COMMAND_PATH), std::string("filename_arg=f01"), "group_arg=" + group,
                                   std::string("pattern_arg=p1"), "comment_arg=" + comment}) {
      launch.argv.push_back(arg);
    }
    const test::Outcome run = test::run_together({launch})[0];
    if (run.exit_status != 1) ADD_FAILURE() << "strace or the command failed: " << run.err;
    EXPECT_EQ(test::read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
    const std::string trace = test::read_bytes(log);
    std::filesystem::remove(log);
    return store_events(trace);
  }

  test::Store store;
};

// A directory the run holds open, flushed through its descriptor.
Events flushed_directory(const std::string& directory) { return {"fsync " + directory}; }

// One appended list line: the lock, the write and its flush, all before the lock goes with close.
// A list that was empty (one just created) has its directory flushed as well.
Events appended(const std::string& list, const std::string& line, bool created = false) {
  Events events{"open " + list, "flock " + list, "write " + list + " \"" + line + "\\r\\n\"", "fsync " + list};
  if (created) events.push_back("fsync " + list.substr(0, list.rfind('/')));
  events.push_back("close " + list);
  return events;
}

// Each of the three lists opened and locked (and read) before any is written, or found missing;
// a list that stood is later written and closed through that open, under that lock: a line it
// held already is flushed all the same, since the run that wrote it may not have lived to.
Events held(const std::string& list) { return {"open " + list, "flock " + list}; }
Events held_missing(const std::string& list) { return {"open " + list + ": ENOENT"}; }
Events appended_held(const std::string& list, const std::string& line) {
  return {"write " + list + " \"" + line + "\\r\\n\"", "fsync " + list, "close " + list};
}
Events found_held(const std::string& list) { return {"fsync " + list, "close " + list}; }

const std::string group_list = "../zeldata/Dobby/dobegrouplist";
const std::string file_list = "../zeldata/DobbyFile/g1";
const std::string detail_list = "../zeldata/DobbyList/g1";

Events joined(std::initializer_list<Events> parts) {
  Events all;
  for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Events status(const char* value) {
  return {"open TimeExec.dat", "flock TimeExec.dat", std::string("write TimeExec.dat \"") + value + "\\r\\n\"",
          "close TimeExec.dat"};
}
const Events status_one = status("1");
const Events status_zero = status("0");

// The store's root opened, each of its four directories opened in it where it stands (never
// through a link), and the group directory looked for in Dobby/: every later step is relative to
// these descriptors.
Events store_opened(const std::string& group, bool group_stands) {
  return {"open ../zeldata (directory)",
          "open ../zeldata/Dobby (directory)",
          "open ../zeldata/DobbyFile (directory)",
          "open ../zeldata/DobbyList (directory)",
          "open ../zeldata/SetValueFile (directory)",
          "close ../zeldata",
          "open ../zeldata/Dobby/" + group + " (directory)" + (group_stands ? "" : ": ENOENT")};
}

// The descriptors let go at the end, the group directory's first.
Events store_closed(const std::string& group) {
  return {"close ../zeldata/Dobby/" + group, "close ../zeldata/Dobby", "close ../zeldata/DobbyFile",
          "close ../zeldata/DobbyList", "close ../zeldata/SetValueFile"};
}

// What "0" relies on beyond the lists' own flushes: their directories, unless the appends that
// made the lists flushed them, and the group directory unless the move flushed it (each directory
// once).
Events relied_on(const std::string& group = "g1", bool moved = false, bool lists_made = false) {
  Events events;
  if (!lists_made) {
    events = joined({flushed_directory("../zeldata/DobbyFile"), flushed_directory("../zeldata/DobbyList")});
  }
  if (!moved) events.push_back("fsync ../zeldata/Dobby/" + group);
  return events;
}

// The upload moved into the group directory, which the move flushes: the pattern's entry is durable.
Events moved_in(const std::string& group = "g1") {
  return {"renameat2 ../zeldata/SetValueFile/FileData ../zeldata/Dobby/" + group + "/f01",
          "fsync ../zeldata/Dobby/" + group};
}

// The staged upload, held open from its check to just after its move, so that what moves is what
// was checked.
const Events upload_held = {"open ../zeldata/SetValueFile/FileData"};
const Events upload_let_go = {"close ../zeldata/SetValueFile/FileData"};

// The group directory made in Dobby/ and opened there where it stands.
Events group_directory_made(const std::string& group) {
  return {"mkdir ../zeldata/Dobby/" + group, "open ../zeldata/Dobby/" + group + " (directory)"};
}

// A first registration of f01 into the group g1, with what befell the group list (held, then
// written); the group directory is made, unless it stands already.
Events first_registration(const Events& group_list_held, const Events& group_list_written, bool group_stands = false) {
  const Events group_directory =
      group_stands ? Events{} : joined({group_directory_made("g1"), flushed_directory("../zeldata/Dobby")});
  return joined({{"open ./ZEL_PATH.inf: ENOENT"},
                 status_one,
                 store_opened("g1", group_stands),
                 upload_held,
                 group_list_held,
                 held_missing(file_list),
                 held_missing(detail_list),
                 group_list_written,
                 appended("../zeldata/DobbyFile/g1", "f01", true),
                 appended("../zeldata/DobbyList/g1", "f01,g1,plain", true),
                 group_directory,
                 moved_in(),
                 upload_let_go,
                 relied_on("g1", true, true),
                 flushed_directory("../zeldata/SetValueFile"),
                 store_closed("g1"),
                 status_zero});
}

TEST_F(Durability, AFirstRegistrationFlushesEveryStepBeforeTheResult) {
  store.stage("P");
  EXPECT_EQ(traced_registration(), first_registration(held_missing(group_list), appended(group_list, "g1", true)));
}

// A group directory that stood before the group list was made: the list's append flushes Dobby/
// after the directory was found, which keeps both entries, and Dobby/ is not flushed again.
TEST_F(Durability, AGroupDirectoryFoundIsKeptByTheFlushOfTheGroupListMade) {
  std::filesystem::create_directory(store.data() / "Dobby/g1");
  store.stage("P");
  EXPECT_EQ(traced_registration(),
            first_registration(held_missing(group_list), appended(group_list, "g1", true), true));
}

TEST_F(Durability, WithoutANoReplaceRenameTheLinkIsFlushedBeforeTheUnlink) {
  store.stage("P");
  // The file system refuses the no-replace rename, as some do: the move falls back.
  const Events events = traced_registration("plain", {"-e", "inject=renameat2:error=EINVAL"});
  const Events move = joined({{"renameat2 ../zeldata/SetValueFile/FileData ../zeldata/Dobby/g1/f01: EINVAL",
                               "link ../zeldata/SetValueFile/FileData ../zeldata/Dobby/g1/f01"},
                              flushed_directory("../zeldata/Dobby/g1"),
                              {"unlink ../zeldata/SetValueFile/FileData"},
                              upload_let_go,
                              relied_on("g1", true, true),
                              flushed_directory("../zeldata/SetValueFile"),
                              store_closed("g1"),
                              status_zero});
  ASSERT_GE(events.size(), move.size());
  EXPECT_EQ(Events(events.end() - static_cast<long>(move.size()), events.end()), move);
  EXPECT_EQ(test::read_bytes(store.data() / "Dobby/g1/f01"), "P");
  EXPECT_FALSE(std::filesystem::exists(store.staged()));
}

const Events reregistration_start = joined({{"open ./ZEL_PATH.inf: ENOENT"}, status_one, store_opened("g1", true)});

TEST_F(Durability, ARegistrationThatAddsNothingFlushesWhatItReliesOn) {
  store.stage("P");
  traced_registration();
  store.stage("again");
  // Lines found need no write; the staged upload stays; the move is not tried.
  EXPECT_EQ(traced_registration(),
            joined({reregistration_start, held(group_list), held(file_list), held(detail_list), found_held(group_list),
                    found_held(file_list), found_held(detail_list), flushed_directory("../zeldata/Dobby"), relied_on(),
                    store_closed("g1"), status_zero}));
}

TEST_F(Durability, ANewCommentAppendsOnlyTheDetailLine) {
  store.stage("P");
  traced_registration();
  EXPECT_EQ(traced_registration("second"),
            joined({reregistration_start, held(group_list), held(file_list), held(detail_list), found_held(group_list),
                    found_held(file_list), appended_held(detail_list, "f01,g1,second"),
                    flushed_directory("../zeldata/Dobby"), relied_on(), store_closed("g1"), status_zero}));
}

// What another run wrote and did not live (or had not yet come) to flush is flushed before "0":
// a first run killed on entering the flush of Dobby/ after creating the group list, and a run
// whose group directory another run has just made.
TEST_F(Durability, WhatAnotherRunLeftUnflushedIsFlushedBeforeZero) {
  test::write_bytes(store.data() / "Dobby/dobegrouplist", "g1\r\n");
  store.stage("P");
  EXPECT_EQ(traced_registration(), first_registration(held(group_list), found_held(group_list)));

  std::filesystem::create_directory(store.data() / "Dobby/g2");  // made by the other run, not yet flushed
  store.stage("Q");
  const Events events = traced_registration("plain", {}, "g2");
  const auto appended_last = std::find(events.begin(), events.end(), "close ../zeldata/DobbyList/g2");
  ASSERT_NE(appended_last, events.end()) << ::testing::PrintToString(events);
  // The other run's directory is flushed before the pattern moves into it: a crash must not keep
  // the move and lose the directory.
  const Events after =
      joined({flushed_directory("../zeldata/Dobby"), moved_in("g2"), upload_let_go, relied_on("g2", true, true),
              flushed_directory("../zeldata/SetValueFile"), store_closed("g2"), status_zero});
  EXPECT_EQ(Events(appended_last + 1, events.end()), after);
}

// A list the append creates is durable only once its directory is: that flush failing is a
// failure of the append, while an append to a list that held lines needs no directory flush.
TEST(NewListDirectory, AFailedFlushOfItsDirectoryFailsTheAppend) {
  const test::TempDir dir;
  const auto list = dir.path() / "list";
  platform::system_calls().fsync = [](int fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
      errno = EIO;
      return -1;
    }
    return platform::real_system_calls().fsync(fd);
  };
  EXPECT_FALSE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(test::read_bytes(list), "");  // cut back: false means nothing was added

  const platform::SystemCalls failing = platform::system_calls();
  platform::system_calls() = platform::real_system_calls();
  EXPECT_TRUE(append_line_if_absent(list, "g1"));
  platform::system_calls() = failing;
  const bool appended = append_line_if_absent(list, "g2");
  platform::system_calls() = platform::real_system_calls();
  EXPECT_TRUE(appended);
  EXPECT_EQ(test::read_bytes(list), "g1\r\ng2\r\n");
}

}  // namespace
}  // namespace zel
