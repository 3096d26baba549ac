// dobby-register as the site meets it: a process in a throwaway store, every byte it leaves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command/run.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"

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

TEST_F(Command, KeyTextsAreNotComparedOnlyTheirLengths) {
  store.stage("P");
  const auto run = run_command(store.site(), {"XXXXXXXXXXXXXab01", "YYYYYYYYYYg2", "ZZZZZZZZZZZZ", "QQQQQQQQQQQQnote"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(store.data() / "DobbyList/g2"), "ab01,g2,note\r\n");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g2/ab01"), "P");
}

TEST_F(Command, LaterRegistrationsAddOnlyWhatIsNew) {
  store.stage("one");
  ASSERT_EQ(site_run("f01", "g1").exit_status, 1);
  store.stage("two");
  ASSERT_EQ(site_run("f02", "g1", "a,b,").exit_status, 1);
  // The same file again: no list changes, the move finds its target taken and says so.
  store.stage("three");
  const auto again = site_run("f01", "g1");
  EXPECT_EQ(again.exit_status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(
      again.err,
      "dobby-register: cannot move '../zeldata/SetValueFile/FileData' to '../zeldata/Dobby/g1/f01': File exists\n");
  // A new comment adds a detail line and nothing else; with nothing staged the move fails too.
  std::filesystem::remove(store.staged());
  const auto recomment = site_run("f01", "g1", "");
  EXPECT_EQ(recomment.exit_status, 1);
  EXPECT_EQ(files(), empty_store({{"zel/TimeExec.dat", "0\r\n"},
                                  {"zeldata/Dobby/dobegrouplist", "g1\r\n"},
                                  {"zeldata/Dobby/g1", "<dir>"},
                                  {"zeldata/Dobby/g1/f01", "one"},
                                  {"zeldata/Dobby/g1/f02", "two"},
                                  {"zeldata/DobbyFile/g1", "f01\r\nf02\r\n"},
                                  {"zeldata/DobbyList/g1", "f01,g1,plain\r\nf02,g1,a,b,\r\nf01,g1,\r\n"}}));
}

TEST_F(Command, WithoutAStagedFileTheListsAndDirectoryAreStillMade) {
  const auto run = site_run("f01", "g1");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "dobby-register: cannot move '../zeldata/SetValueFile/FileData' to '../zeldata/Dobby/g1/f01': "
            "No such file or directory\n");
  EXPECT_EQ(files(), empty_store({{"zel/TimeExec.dat", "0\r\n"},
                                  {"zeldata/Dobby/dobegrouplist", "g1\r\n"},
                                  {"zeldata/Dobby/g1", "<dir>"},
                                  {"zeldata/DobbyFile/g1", "f01\r\n"},
                                  {"zeldata/DobbyList/g1", "f01,g1,plain\r\n"}}));
}

TEST_F(Command, AGroupNamedLikeTheGroupListGetsNoDirectory) {
  store.stage("P");
  const auto run = site_run("f01", "dobegrouplist");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "dobby-register: cannot create directory '../zeldata/Dobby/dobegrouplist': File exists\n"
            "dobby-register: cannot move '../zeldata/SetValueFile/FileData' to "
            "'../zeldata/Dobby/dobegrouplist/f01': Not a directory\n");
  EXPECT_EQ(files(), empty_store({{"zel/TimeExec.dat", "0\r\n"},
                                  {"zeldata/Dobby/dobegrouplist", "dobegrouplist\r\n"},
                                  {"zeldata/DobbyFile/dobegrouplist", "f01\r\n"},
                                  {"zeldata/DobbyList/dobegrouplist", "f01,dobegrouplist,plain\r\n"},
                                  {"zeldata/SetValueFile/FileData", "P"}}));
}

struct Refused {
  const char* name;
  std::vector<std::string> argv;
  std::string err;
};

TEST_F(Command, RefusedNamesTouchNothingButTheStatusFile) {
  const std::string long_value(256, 'v');
  const std::string t = "pattern_arg=p", c = "comment_arg=c";
  const Refused cases[] = {
      {"group climbs out",
       {"filename_arg=f01", "group_arg=../x", t, c},
       "refused: the group name '../x' holds a path separator"},
      {"group with backslash",
       {"filename_arg=f01", "group_arg=a\\b", t, c},
       "refused: the group name 'a\\b' holds a path separator"},
      {"group is ..", {"filename_arg=f01", "group_arg=..", t, c}, "refused: the group name '..' names a directory"},
      {"group is .", {"filename_arg=f01", "group_arg=.", t, c}, "refused: the group name '.' names a directory"},
      {"group empty", {"filename_arg=f01", "group_arg=", t, c}, "refused: the group name is empty"},
      {"file empty", {"filename_arg=", "group_arg=g1", t, c}, "refused: the file name is empty"},
      {"file with slash",
       {"filename_arg=a/b", "group_arg=g1", t, c},
       "refused: the file name 'a/b' holds a path separator"},
      {"file is ..", {"filename_arg=..", "group_arg=g1", t, c}, "refused: the file name '..' names a directory"},
      {"file with LF", {"filename_arg=f\n01", "group_arg=g1", t, c}, "refused: the file name holds a line end"},
      {"group with CR", {"filename_arg=f01", "group_arg=g\r1", t, c}, "refused: the group name holds a line end"},
      {"comment with LF",
       {"filename_arg=f01", "group_arg=g1", t, "comment_arg=a\nf02,g1,forged"},
       "refused: the comment holds a line end"},
      {"group too long", {"filename_arg=f01", "group_arg=" + long_value, t, c}, "refused: the group name is too long"},
      {"comment too long",
       {"filename_arg=f01", "group_arg=g1", t, "comment_arg=" + long_value},
       "refused: the comment is too long"},
      {"pattern too long",
       {"filename_arg=f01", "group_arg=g1", "pattern_arg=" + long_value, c},
       "refused: the pattern name is too long"},
      {"file name too long",
       {"filename_arg=" + std::string(1024, 'f'), "group_arg=g1", t, c},
       "refused: the file name is too long"},
      {"target path too long",
       {"filename_arg=" + std::string(240, 'f'), "group_arg=g1", t, c},
       "refused: the path '../zeldata/Dobby/g1/" + std::string(240, 'f') + "' is longer than 255 characters"},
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

TEST_F(Command, MissingOrShortTokensAreAUsageError) {
  const Usage cases[] = {
      {"three tokens",
       {"filename_arg=f01", "group_arg=g1", "pattern_arg=p"},
       "expected 4 tokens (filename_arg= group_arg= pattern_arg= comment_arg=), got 3"},
      // The kernel may hand an empty vector on with an empty argv[0]: then one short token.
      {"empty argument vector", {}, "expected 4 tokens (filename_arg= group_arg= pattern_arg= comment_arg=), got "},
      {"typed form, three tokens",
       {"dobby-register", "filename_arg=f01", "group_arg=g1", "pattern_arg=p"},
       "expected 4 tokens (filename_arg= group_arg= pattern_arg= comment_arg=), got 3"},
      {"token shorter than its key",
       {"filename_arg=f01", "group", "pattern_arg=p", "comment_arg=c"},
       "token 'group' is shorter than its key 'group_arg='"},
  };
  store.stage("P");
  const Files before = files();
  for (const Usage& u : cases) {
    const auto run = run_command(store.site(), u.argv);
    EXPECT_EQ(run.exit_status, 2) << u.name;
    EXPECT_EQ(run.out, "") << u.name;
    if (u.argv.empty()) {
      EXPECT_TRUE(run.err.starts_with("dobby-register: " + u.err)) << run.err;
    } else {
      EXPECT_EQ(run.err, "dobby-register: " + u.err + " (try 'dobby-register --help')\n") << u.name;
    }
    Files expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(files(), expected) << u.name;
  }
}

TEST_F(Command, AnUnwritableStatusFileEndsTheRunBeforeAnythingElse) {
  store.stage("P");
#ifdef _WIN32
  const bool full_disk_cases[] = {false};  // no device to link the status file to
#else
  const bool full_disk_cases[] = {false, true};
#endif
  for (const bool full_disk : full_disk_cases) {
    std::filesystem::remove_all(store.site() / "TimeExec.dat");
    if (full_disk) {
      std::filesystem::create_symlink("/dev/full", store.site() / "TimeExec.dat");
    } else {
      std::filesystem::create_directory(store.site() / "TimeExec.dat");
    }
    const Files before = files();
    for (const auto& argv :
         {std::vector<std::string>{"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"},
          std::vector<std::string>{"only one"}}) {
      const auto run = run_command(store.site(), argv);
      EXPECT_EQ(run.exit_status, exit_no_status);
      EXPECT_EQ(run.out, "open error");
      EXPECT_EQ(run.err, full_disk ? "dobby-register: cannot write 'TimeExec.dat': No space left on device\n"
                                   : "dobby-register: cannot write 'TimeExec.dat': Is a directory\n");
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
}

TEST_F(Command, SettingsFileLocatesTheStore) {
  // The command runs two levels below the site's root; the store sits at <root>/store.
  const auto site = store.root() / "a" / "b";
  std::filesystem::create_directories(site);
  std::filesystem::create_directories(store.root() / "store" / "Dobby");
  std::filesystem::create_directories(store.root() / "store" / "DobbyFile");
  std::filesystem::create_directories(store.root() / "store" / "DobbyList");
  test::write_bytes(site / "ZEL_PATH.inf", "ZEL=/a/b/\r\nZELDATA=/store/\r\n");
  const auto run = run_command(site, {"filename_arg=f01", "group_arg=g1", "pattern_arg=p", "comment_arg=c"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(read_bytes(store.root() / "store/Dobby/dobegrouplist"), "g1\r\n");
  EXPECT_EQ(read_bytes(store.root() / "store/DobbyList/g1"), "f01,g1,c\r\n");
  EXPECT_EQ(read_bytes(site / "TimeExec.dat"), "0\r\n");
}

}  // namespace
}  // namespace zel
