// Symbolic links in the store's place: a list, a group directory or a pattern file that is a link
// leads neither a registration's writes nor a check's report or repair out of the store.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"

namespace zel {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A file outside the store that a list must never show or change: a repeated line and an LF line
// end, which a check that read it would report and a repair that followed it would rewrite.
constexpr const char* outside_bytes = "secret\r\nsecret\r\nlf-only\n";

// The store with one registered pattern, g1/f01, every list whole.
void register_base(const test::Store& store) {
  test::write_bytes(store.data() / "Dobby/dobegrouplist", "g1\r\n");
  fs::create_directory(store.data() / "Dobby/g1");
  test::write_bytes(store.data() / "Dobby/g1/f01", "pattern\r\n");
  test::write_bytes(store.data() / "DobbyFile/g1", "f01\r\n");
  test::write_bytes(store.data() / "DobbyList/g1", "f01,g1,plain\r\n");
}

test::CommandRun register_f02(const test::Store& store) {
  store.stage("P");
  return test::run_command(store.site(), {"filename_arg=f02", "group_arg=g1", "pattern_arg=p1", "comment_arg=plain"});
}

struct LinkedList {
  const char* list;  // under the store
  const char* what;  // as dobby-register names it
};

// Each list linked to a file outside the store: the registration refuses before it writes
// anything; the check reports the link and nothing of what it leads to (a list not read has no
// known entries, so nothing is judged against them); the repair leaves it and the outside file
// alone, and says that it does not mend it.
TEST(StoreLinks, AListLinkedOutsideTheStoreIsNeitherWrittenReadNorRepaired) {
  const LinkedList cases[] = {
      {"Dobby/dobegrouplist", "the group list"},
      {"DobbyFile/g1", "the file list"},
      {"DobbyList/g1", "the detail list"},
  };
  for (const LinkedList& c : cases) {
    SCOPED_TRACE(c.list);
    const test::Store store;
    register_base(store);
    test::write_bytes(store.root() / "outside", outside_bytes);
    fs::remove(store.data() / c.list);
    fs::create_symlink("../../outside", store.data() / c.list);
    const std::string shown = "../zeldata/" + std::string(c.list);

    const Files before = test::snapshot(store.root());
    const auto registered = register_f02(store);
    EXPECT_EQ(registered.err,
              "dobby-register: refused: " + std::string(c.what) + " '" + shown + "' is a symbolic link\n");
    Files expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    expected["zeldata/SetValueFile/FileData"] = "P";
    EXPECT_EQ(test::snapshot(store.root()), expected) << "the registration wrote something";
    fs::remove(store.staged());

    const std::string findings =
        shown + ": symlink: a symbolic link where the list stands; it is not followed, and a repair does not mend it\n";
    const auto check = test::run_check(store.site(), {"--quiet"});
    EXPECT_EQ(check.out, findings);
    EXPECT_EQ(check.exit_status, 1);
    const auto json = test::run_check(store.site(), {"--quiet", "--json"});
    EXPECT_EQ(json.out.find("secret"), std::string::npos);
    EXPECT_NE(json.out.find(R"({"kind": "symlink", "path": ")" + shown + "\""), std::string::npos) << json.out;
    EXPECT_EQ(json.exit_status, 1);

    const auto repair = test::run_check(store.site(), {"--repair", "--quiet"});
    EXPECT_EQ(repair.out, findings);
    EXPECT_EQ(repair.exit_status, 1);
    EXPECT_EQ(test::read_bytes(store.root() / "outside"), outside_bytes);
    EXPECT_TRUE(fs::is_symlink(store.data() / c.list));
  }
}

// Each of the store's four directories swapped for a link to a copy of it outside the store: the
// registration refuses before it writes anything (nothing reaches the copy), and the check
// reports the link and reads nothing through it; the repair leaves it alone.
TEST(StoreLinks, AStoreDirectoryThatIsALinkIsRefusedAndFound) {
  for (const char* directory : {"Dobby", "DobbyFile", "DobbyList", "SetValueFile"}) {
    SCOPED_TRACE(directory);
    const test::Store store;
    register_base(store);
    store.stage("P");
    fs::create_directory(store.root() / "outside");
    fs::rename(store.data() / directory, store.root() / "outside" / directory);
    fs::create_directory_symlink(fs::path("../outside") / directory, store.data() / directory);
    const std::string shown = "../zeldata/" + std::string(directory);

    const Files before = test::snapshot(store.root());
    const auto registered =
        test::run_command(store.site(), {"filename_arg=f02", "group_arg=g1", "pattern_arg=p1", "comment_arg=plain"});
    EXPECT_EQ(registered.err.substr(0, registered.err.find(';')),
              "dobby-register: refused: the store directory '" + shown + "/' is a symbolic link");
    Files expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(test::snapshot(store.root()), expected) << "the registration wrote something";

    const std::string findings =
        shown +
        ": symlink: a symbolic link where a store directory would stand; it is not followed, and a repair "
        "does not mend it\n";
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--quiet"}, std::vector<std::string>{"--repair", "--quiet"}}) {
      const auto check = test::run_check(store.site(), options);
      EXPECT_EQ(check.out, findings);
      EXPECT_EQ(check.err, "");
      EXPECT_EQ(check.exit_status, 1);
    }
    EXPECT_EQ(test::snapshot(store.root()), expected) << "the check wrote something";
  }
}

// A group directory linked to a directory outside the store: its files are no patterns, the
// registration files nothing there, the repair adds nothing for them.
TEST(StoreLinks, AGroupDirectoryLinkedOutsideTheStoreIsNotFollowed) {
  const test::Store store;
  register_base(store);
  fs::create_directory(store.root() / "elsewhere");
  test::write_bytes(store.root() / "elsewhere/f01", "pattern\r\n");
  fs::remove_all(store.data() / "Dobby/g1");
  fs::create_directory_symlink("../../elsewhere", store.data() / "Dobby/g1");

  const auto registered = register_f02(store);
  EXPECT_EQ(registered.err, "dobby-register: refused: the group directory '../zeldata/Dobby/g1' is a symbolic link\n");
  EXPECT_EQ(test::read_bytes(store.site() / "TimeExec.dat"), "-1\r\n");
  EXPECT_EQ(test::snapshot(store.root() / "elsewhere"), (Files{{"f01", "pattern\r\n"}}));
  EXPECT_EQ(test::read_bytes(store.data() / "DobbyFile/g1"), "f01\r\n");
  fs::remove(store.staged());

  const std::string findings =
      "../zeldata/Dobby/dobegrouplist:1: group-without-directory: the group 'g1' has no directory: "
      "'../zeldata/Dobby/g1' is not one\n"
      "../zeldata/Dobby/g1: symlink: a symbolic link where a group's directory would stand; it is not followed, and "
      "a repair does not mend it\n"
      "../zeldata/DobbyFile/g1:1: pattern-missing: the file 'f01' of the group 'g1' has no pattern file\n";
  const auto check = test::run_check(store.site(), {});
  EXPECT_EQ(check.out, findings);
  EXPECT_EQ(check.err, "dobby-check: 1 group, 0 patterns, 3 findings\n");
  EXPECT_EQ(check.exit_status, 1);
  const auto repair = test::run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.out, findings);
  EXPECT_EQ(repair.exit_status, 1);
  EXPECT_EQ(test::snapshot(store.root() / "elsewhere"), (Files{{"f01", "pattern\r\n"}}));
}

// A pattern file that is a link is no pattern: it is reported, and its entry has no pattern file.
// The store's own location may be a link: the site put its store there.
TEST(StoreLinks, APatternFileLinkIsFoundAndTheStoresOwnLocationMayBeALink) {
  const test::Store store;
  register_base(store);
  test::write_bytes(store.root() / "outside", outside_bytes);
  fs::rename(store.data(), store.root() / "real-data");
  fs::create_directory_symlink("real-data", store.data());
  const auto whole = test::run_check(store.site(), {"--quiet"});
  EXPECT_EQ(whole.out, "");
  EXPECT_EQ(whole.exit_status, 0);
  store.stage("P");
  const auto registered =
      test::run_command(store.site(), {"filename_arg=f02", "group_arg=g1", "pattern_arg=p1", "comment_arg=c"});
  EXPECT_EQ(registered.err, "");
  EXPECT_EQ(test::read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
  EXPECT_EQ(test::read_bytes(store.root() / "real-data/Dobby/g1/f02"), "P");

  fs::remove(store.data() / "Dobby/g1/f01");
  fs::create_symlink("../../../outside", store.data() / "Dobby/g1/f01");
  const auto check = test::run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.out,
            "../zeldata/Dobby/g1/f01: symlink: a symbolic link where a pattern file would stand; it is not followed, "
            "and a repair does not mend it\n"
            "../zeldata/DobbyFile/g1:1: pattern-missing: the file 'f01' of the group 'g1' has no pattern file\n");
  EXPECT_EQ(check.exit_status, 1);
}

}  // namespace
}  // namespace zel
