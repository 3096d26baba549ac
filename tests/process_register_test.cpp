// dobby-register as the site meets it: a process in a throwaway store, every byte it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "command/run.h"
#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/run_command.h"
#include "support/store.h"
#include "zel/store.h"

namespace zel {
namespace {

using test::read_bytes;
using test::run_command;
using test::run_command_typed;
using test::snapshot;
using test::Store;
using Files = std::map<std::string, std::string>;

class Command : public ::testing::Test {
 protected:
  // The site's own way: the file-name token in argv[0].
  test::CommandRun site_run(const std::string& file, const std::string& group, const std::string& comment = "plain") {
    return run_command(store.site(),
                       {"filename_arg=" + file, "group_arg=" + group, "pattern_arg=p1", "comment_arg=" + comment});
  }
  Files files() const { return snapshot(store.root()); }

  Store store;
};

// What an empty store holds before any registration.
Files empty_store(const Files& extra = {}) {
  Files files{{"zel", "<dir>"},
              {"zeldata", "<dir>"},
              {"zeldata/Dobby", "<dir>"},
              {"zeldata/DobbyFile", "<dir>"},
              {"zeldata/DobbyList", "<dir>"},
              {"zeldata/SetValueFile", "<dir>"}};
  for (const auto& [name, bytes] : extra) files[name] = bytes;
  return files;
}

TEST_F(Command, FirstRegistrationFilesThePatternAndRecordsItThrice) {
  store.stage("PATTERN\x00\x01\r\n");
  const auto run = site_run("f01", "g1");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(files(), empty_store({{"zel/TimeExec.dat", "0\r\n"},
                                  {"zeldata/Dobby/dobegrouplist", "g1\r\n"},
                                  {"zeldata/Dobby/g1", "<dir>"},
                                  {"zeldata/Dobby/g1/f01", "PATTERN\x00\x01\r\n"},
                                  {"zeldata/DobbyFile/g1", "f01\r\n"},
                                  {"zeldata/DobbyList/g1", "f01,g1,plain\r\n"}}));
}

TEST_F(Command, TypedFormReadsTheTokensAfterTheProgramName) {
  store.stage("P");
  const auto run = run_command_typed(
      store.site(), {"filename_arg=f01", "group_arg=g1", "pattern_arg=p1", "comment_arg=plain", "ignored=extra"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/f01"), "P");
  EXPECT_EQ(read_bytes(store.data() / "DobbyList/g1"), "f01,g1,plain\r\n");
}

TEST_F(Command, LaterRegistrationsAddOnlyWhatIsNew) {
  store.stage("one");
  ASSERT_EQ(site_run("f01", "g1").exit_status, 1);
  store.stage("two");
  ASSERT_EQ(site_run("f02", "g1", "a,b,").exit_status, 1);
  // The same file again: no list changes, the staged upload stays, and the run says so.
  store.stage("three");
  const auto again = site_run("f01", "g1");
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err,
            "dobby-register: '../zeldata/Dobby/g1/f01' is filed already; the staged "
            "'../zeldata/SetValueFile/FileData' stays where it is\n");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
  EXPECT_EQ(read_bytes(store.staged()), "three");
  // A new comment adds a detail line and nothing else, with nothing staged too.
  std::filesystem::remove(store.staged());
  const auto recomment = site_run("f01", "g1", "");
  EXPECT_EQ(recomment.exit_status, 1);
  EXPECT_EQ(recomment.err, "dobby-register: '../zeldata/Dobby/g1/f01' is filed already; nothing is staged\n");
  EXPECT_EQ(files(), empty_store({{"zel/TimeExec.dat", "0\r\n"},
                                  {"zeldata/Dobby/dobegrouplist", "g1\r\n"},
                                  {"zeldata/Dobby/g1", "<dir>"},
                                  {"zeldata/Dobby/g1/f01", "one"},
                                  {"zeldata/Dobby/g1/f02", "two"},
                                  {"zeldata/DobbyFile/g1", "f01\r\nf02\r\n"},
                                  {"zeldata/DobbyList/g1", "f01,g1,plain\r\nf02,g1,a,b,\r\nf01,g1,\r\n"}}));
}

struct Refused {
  const char* name;
  std::vector<std::string> argv;
  std::string err;
};

#ifndef _WIN32  // only the POSIX link-then-unlink move can leave a second name
// A move cut short between its link and its unlink leaves the upload's name on the filed pattern;
// the next registration of it removes that name, so that no later upload can rewrite the pattern.
TEST_F(Command, ASecondNameOfTheFiledPatternIsRemoved) {
  store.stage("P");
  ASSERT_EQ(site_run("f01", "g1").exit_status, 1);
  std::filesystem::create_hard_link(store.data() / "Dobby/g1/f01", store.staged());
  const Files before = files();
  const auto run = site_run("f01", "g1");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "dobby-register: '../zeldata/Dobby/g1/f01' is filed already; its second name "
            "'../zeldata/SetValueFile/FileData' is removed\n");
  Files expected = before;
  expected.erase("zeldata/SetValueFile/FileData");
  EXPECT_EQ(files(), expected);
}
#endif

TEST_F(Command, RefusedNamesTouchNothingButTheStatusFile) {
  const std::string long_value(256, 'v');
  const std::string t = "pattern_arg=p", c = "comment_arg=c";
  const Refused cases[] = {
      {"group climbs out",
       {"filename_arg=f01", "group_arg=../x", t, c},
       "refused: the group name '../x' holds a path separator"},
      {"group with backslash",
       {"filename_arg=f01", "group_arg=a\\b", t, c},
       "refused: the group name " + store::quoted("a\\b") + " holds a path separator"},
      {"group is ..", {"filename_arg=f01", "group_arg=..", t, c}, "refused: the group name '..' names a directory"},
      {"group is .", {"filename_arg=f01", "group_arg=.", t, c}, "refused: the group name '.' names a directory"},
      {"group empty", {"filename_arg=f01", "group_arg=", t, c}, "refused: the group name '' is empty"},
      {"group is the group list",
       {"filename_arg=f01", "group_arg=dobegrouplist", t, c},
       "refused: the group name 'dobegrouplist' is the group list's own name"},
      {"group with a comma",
       {"filename_arg=f01", "group_arg=g,x", t, c},
       "refused: the group name 'g,x' holds a comma"},
      {"file empty", {"filename_arg=", "group_arg=g1", t, c}, "refused: the file name '' is empty"},
      {"file with slash",
       {"filename_arg=a/b", "group_arg=g1", t, c},
       "refused: the file name 'a/b' holds a path separator"},
      {"file is ..", {"filename_arg=..", "group_arg=g1", t, c}, "refused: the file name '..' names a directory"},
      {"file with a comma", {"filename_arg=f,x", "group_arg=g", t, c}, "refused: the file name 'f,x' holds a comma"},
      {"file with LF",
       {"filename_arg=f\n01", "group_arg=g1", t, c},
       "refused: the file name 'f\\n01' holds a line end"},
      {"group with CR",
       {"filename_arg=f01", "group_arg=g\r1", t, c},
       "refused: the group name 'g\\r1' holds a line end"},
      {"comment with LF",
       {"filename_arg=f01", "group_arg=g1", t, "comment_arg=a\nf02,g1,\x01"},
       "refused: the comment 'a\\nf02,g1,\\x01' holds a line end"},
      {"group too long",
       {"filename_arg=f01", "group_arg=" + long_value, t, c},
       "refused: the group name is 256 bytes long; at most 255"},
      {"comment too long",
       {"filename_arg=f01", "group_arg=g1", t, "comment_arg=" + long_value},
       "refused: the comment is 256 bytes long; at most 255"},
      {"pattern too long",
       {"filename_arg=f01", "group_arg=g1", "pattern_arg=" + long_value, c},
       "refused: the pattern name is 256 bytes long; at most 255"},
      {"file name too long",
       {"filename_arg=" + std::string(1024, 'f'), "group_arg=g1", t, c},
       "refused: the file name is 1024 bytes long; at most 1023"},
      {"target path too long",
       {"filename_arg=" + std::string(240, 'f'), "group_arg=g1", t, c},
       "refused: the path '../zeldata/Dobby/g1/" + std::string(240, 'f') + "' is 260 bytes long; at most 255"},
  };
  store.stage("P");
  const Files before = files();
  for (const Refused& r : cases) {
    const auto run = run_command(store.site(), r.argv);
    EXPECT_EQ(run.exit_status, 1) << r.name;
    EXPECT_EQ(run.out, "") << r.name;
    EXPECT_EQ(run.err, "dobby-register: " + r.err + "\n") << r.name;
    Files expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(files(), expected) << r.name;
  }
}

struct Unfileable {
  const char* name;
  void (*arrange)(const Store&);
  std::string err;
};

// Nothing can be filed: refused before anything is written, created or moved.
TEST_F(Command, NothingToFileIsRefused) {
  const Unfileable cases[] = {
      {"nothing staged", [](const Store&) {}, "refused: nothing is staged at '../zeldata/SetValueFile/FileData'"},
      {"a directory staged", [](const Store& s) { std::filesystem::create_directory(s.staged()); },
       "refused: the staged upload '../zeldata/SetValueFile/FileData' is not a regular file"},
#ifndef _WIN32  // FIFOs
      {"a FIFO staged", [](const Store& s) { ASSERT_EQ(::mkfifo(s.staged().c_str(), 0666), 0); },
       "refused: the staged upload '../zeldata/SetValueFile/FileData' is not a regular file"},
#endif
      {"a directory at the target",
       [](const Store& s) {
         s.stage("P");
         std::filesystem::create_directories(s.data() / "Dobby/g1/f01");
       },
       "refused: the target '../zeldata/Dobby/g1/f01' exists and is not a regular file"},
  };
  for (const Unfileable& u : cases) {
    const Store fresh;
    u.arrange(fresh);
    const Files before = snapshot(fresh.root());
    const auto run = run_command(fresh.site(), {"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"});
    EXPECT_EQ(run.exit_status, 1) << u.name;
    EXPECT_EQ(run.out, "") << u.name;
    EXPECT_EQ(run.err, "dobby-register: " + u.err + "\n") << u.name;
    Files expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(snapshot(fresh.root()), expected) << u.name;
  }
}

TEST_F(Command, LongestAcceptedValuesAreRegistered) {
  // 255-character group and comment; the file name fills the target path to exactly 255.
  const std::string group(255 - std::string("../zeldata/DobbyList/").size(), 'g');
  const std::string comment(255, 'c');
  const std::string file(255 - std::string("../zeldata/Dobby/").size() - group.size() - 1, 'f');
  store.stage("P");
  const auto run = site_run(file, group, comment);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_bytes(store.data() / "DobbyList" / group), file + "," + group + "," + comment + "\r\n");
  EXPECT_EQ(read_bytes(store.data() / "Dobby" / group / file), "P");
  // A detail line far longer than 255 characters is still found whole: no second copy.
  EXPECT_EQ(site_run(file, group, comment).exit_status, 1);
  EXPECT_EQ(read_bytes(store.data() / "DobbyList" / group), file + "," + group + "," + comment + "\r\n");
  EXPECT_EQ(read_bytes(store.data() / "DobbyFile" / group), file + "\r\n");
}

struct Usage {
  const char* name;
  std::vector<std::string> argv;
  std::string err;
};

TEST_F(Command, WrongOrMissingTokensAreAUsageError) {
  const std::string count = "expected 4 tokens (filename_arg= group_arg= pattern_arg= comment_arg=), got ";
  const Usage cases[] = {
      {"typed in the wrong order",
       {ZEL_COMMAND_PATH, "group_arg=g1", "filename_arg=f09", "pattern_arg=p", "comment_arg=x"},
       "token 0 is 'group_arg=g1'; expected 'filename_arg=...'"},
      {"a misspelt key",
       {ZEL_COMMAND_PATH, "filname_arg=f10", "group_arg=g1", "pattern_arg=p", "comment_arg=x"},
       "token 0 is 'filname_arg=f10'; expected 'filename_arg=...'"},
      {"comment before pattern",
       {"filename_arg=f01", "group_arg=g1", "comment_arg=hello", "pattern_arg=p1"},
       "token 2 is 'comment_arg=hello'; expected 'pattern_arg=...'"},
      {"typed, comment before pattern",
       {ZEL_COMMAND_PATH, "filename_arg=f01", "group_arg=g1", "comment_arg=hello", "pattern_arg=p1"},
       "token 2 is 'comment_arg=hello'; expected 'pattern_arg=...'"},
      // Position 0 holding another token is named, not counted as the program's name.
      {"a page that forgets the file name",
       {"group_arg=g1", "pattern_arg=p", "comment_arg=c"},
       "token 0 is 'group_arg=g1'; expected 'filename_arg=...'"},
      {"a page's tokens in the wrong order",
       {"group_arg=g1", "filename_arg=f01", "pattern_arg=p", "comment_arg=c"},
       "token 0 is 'group_arg=g1'; expected 'filename_arg=...'"},
      {"a token shorter than its key",
       {"filename_arg=f01", "group", "pattern_arg=p", "comment_arg=c"},
       "token 1 is 'group'; expected 'group_arg=...'"},
      {"a control byte is shown escaped",
       {"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment\targ=c"},
       "token 3 is 'comment\\targ=c'; expected 'comment_arg=...'"},
      {"three tokens", {"filename_arg=f01", "group_arg=g1", "pattern_arg=p"}, count + "3"},
      {"typed form, three tokens",
       {ZEL_COMMAND_PATH, "filename_arg=f01", "group_arg=g1", "pattern_arg=p"},
       count + "3"},
      {"the bare command", {ZEL_COMMAND_PATH}, count + "0"},
      // The kernel hands an empty vector on as one empty argv[0]: no token either way.
      {"empty argument vector", {}, count + "0"},
  };
  store.stage("P");
  const Files before = files();
  for (const Usage& u : cases) {
    const auto run = run_command(store.site(), u.argv);
    EXPECT_EQ(run.exit_status, 2) << u.name;
    EXPECT_EQ(run.out, "") << u.name;
    EXPECT_EQ(run.err, "dobby-register: " + u.err + " (try 'dobby-register --help')\n") << u.name;
    Files expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(files(), expected) << u.name;
  }
}

TEST_F(Command, AnUnwritableStatusFileEndsTheRunBeforeAnythingElse) {
  store.stage("P");
  const auto status = store.site() / "TimeExec.dat";
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { std::filesystem::create_directory(status); }, "Is a directory"},
#ifndef _WIN32                                                                        // FIFOs and devices
      {[&] { ASSERT_EQ(::mkfifo(status.c_str(), 0666), 0); }, "not a regular file"},  // would block
      {[&] { std::filesystem::create_symlink("/dev/full", status); }, "it is a symbolic link"},
      // A link to a file elsewhere is never followed, so the file it leads to is never overwritten.
      {[&] {
         test::write_bytes(store.root() / "elsewhere", "kept");
         std::filesystem::create_symlink("../elsewhere", status);
       },
       "it is a symbolic link"},
#endif
  };
  for (const auto& [arrange, reason] : cases) {
    std::filesystem::remove_all(status);
    arrange();
    const Files before = files();
    for (const auto& argv :
         {std::vector<std::string>{"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"},
          std::vector<std::string>{"only one"}}) {
      const auto run = run_command(store.site(), argv);
      EXPECT_EQ(run.exit_status, exit_no_status);  // 255; -1 on Windows
      EXPECT_EQ(run.out, "open error");
      EXPECT_EQ(run.err, "dobby-register: cannot write 'TimeExec.dat': " + reason + "\n");
      EXPECT_EQ(files(), before);
    }
  }
}

TEST_F(Command, HelpAndVersionTouchNothing) {
  // A settings file that is a directory would not matter either: none is read.
  for (const char* option : {"--help", "--version"}) {
    const Files before = files();
    const auto run = run_command_typed(store.site(), {option});
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(
        run.out.starts_with(option == std::string("--help") ? "Usage: dobby-register " : "dobby-register (zel) "))
        << run.out;
    EXPECT_EQ(files(), before);
  }
  // The site's call as this system makes it, and not the other system's.
  const std::string help = run_command_typed(store.site(), {"--help"}).out;
  const bool execv = !platform::names_ignore_case;  // POSIX; Windows starts programs by CreateProcessW
  EXPECT_NE(help.find(execv ? "\n  or:  execv(path, {" : "\n  or:  CreateProcessW(path, L\""), std::string::npos)
      << help;
  EXPECT_EQ(help.find(execv ? "CreateProcessW" : "execv"), std::string::npos) << help;
}

#ifndef _WIN32  // sh and /dev/full
// As the GNU tools do: output that cannot be written is an error, not a silent success.
TEST_F(Command, HelpOrVersionThatCannotBeWrittenIsAnError) {
  for (const char* option : {"--help", "--version"}) {
    const test::Outcome run =
        test::run_together({{store.site(),
                             {"sh", "-c", std::string("exec \"$0\" ") + option + " >/dev/full", ZEL_COMMAND_PATH},
                             "/bin/sh"}})[0];
    EXPECT_EQ(run.exit_status, 1) << option;
    EXPECT_EQ(run.err, "dobby-register: write error: No space left on device\n") << option;
  }
}
#endif

TEST_F(Command, SettingsFileLocatesTheStore) {
  // The command runs two levels below the site's root; the store sits at <root>/store.
  const auto site = store.root() / "a" / "b";
  std::filesystem::create_directories(site);
  std::filesystem::create_directories(store.root() / "store" / "Dobby");
  std::filesystem::create_directories(store.root() / "store" / "DobbyFile");
  std::filesystem::create_directories(store.root() / "store" / "DobbyList");
  std::filesystem::create_directories(store.root() / "store" / "SetValueFile");
  test::write_bytes(store.root() / "store/SetValueFile/FileData", "P");
  test::write_bytes(site / "ZEL_PATH.inf", "ZEL=/a/b/\r\nZELDATA=/store/\r\n");
  const auto run = run_command(site, {"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(store.root() / "store/Dobby/dobegrouplist"), "g1\r\n");
  EXPECT_EQ(read_bytes(store.root() / "store/DobbyList/g1"), "f01,g1,c\r\n");
  EXPECT_EQ(read_bytes(site / "TimeExec.dat"), "0\r\n");
  EXPECT_EQ(read_bytes(store.root() / "store/Dobby/g1/f01"), "P");

  // Started where the store is not: one line says where it was looked for and why.
  test::write_bytes(site / "ZEL_PATH.inf", "ZEL=/a/\r\nZELDATA=/store/\r\n");
  const auto lost = run_command(site, {"filename_arg=f02", "group_arg=g1", "pattern_arg=p", "comment_arg=c"});
  EXPECT_EQ(lost.exit_status, 1);
  EXPECT_EQ(lost.err,
            "dobby-register: refused: the store directory '../store/Dobby/' is missing; the store "
            "'../store/' comes from ZEL=/a/ and ZELDATA=/store/ in ./ZEL_PATH.inf; working directory '" +
                store::printable(std::filesystem::canonical(site).string()) + "'\n");
  test::write_bytes(site / "ZEL_PATH.inf", "ZELDATA=/store/\r\n");
  EXPECT_EQ(run_command(site, {"filename_arg=f02", "group_arg=g1", "pattern_arg=p", "comment_arg=c"}).err,
            "dobby-register: refused: the store directory '../store/Dobby/' is missing; the store '../store/' comes "
            "from ZELDATA=/store/ in ./ZEL_PATH.inf and the default ZEL=/zel/; working directory '" +
                store::printable(std::filesystem::canonical(site).string()) + "'\n");
  EXPECT_EQ(read_bytes(site / "TimeExec.dat"), "-1\r\n");
}

// A settings file that stands but cannot be read is not "no settings": its defaults name a store
// (here one that stands) that the site may not mean, so neither command goes on, and each names
// the file and why.
TEST_F(Command, ASettingsFileThatCannotBeReadStopsBothCommands) {
  const auto settings = store.site() / "ZEL_PATH.inf";
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { std::filesystem::create_directory(settings); }, "is not a regular file"},
#ifndef _WIN32
      {[&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0644), 0); }, "is not a regular file"},  // never waited for
      {[&] { std::filesystem::create_directory_symlink(".", settings); }, "is not a regular file"},
#endif
  };
  for (const auto& [make, fault] : cases) {
    std::filesystem::remove_all(settings);
    make();
    store.stage("P");
    const Files before = files();
    const std::string refusal =
        "the settings file './ZEL_PATH.inf' " + fault + "; its defaults would name another store";
    const auto run = site_run("f01", "g1");
    EXPECT_EQ(run.exit_status, 1) << fault;
    EXPECT_EQ(run.err, "dobby-register: refused: " + refusal + "\n");
    Files expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(files(), expected) << fault;
    const auto check = test::run_check(store.site(), {"--quiet"});
    EXPECT_EQ(check.exit_status, 2) << fault;
    EXPECT_EQ(check.out, "");
    EXPECT_TRUE(check.err.starts_with("dobby-check: " + refusal)) << check.err;
  }
}

}  // namespace
}  // namespace zel
