// The UTF-8 byte-order mark that an editor writes at the start of a file, run as processes on every
// system: the settings file's first key is still read, and dobby-check reports one at the start of
// a list and removes it with --repair, after which a registration finds the entry it hid.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"

namespace zel {
namespace {

using test::read_bytes;
using test::run_check;
using test::run_command;
using test::Store;
using test::write_bytes;

constexpr const char* mark = "\xEF\xBB\xBF";

// dobby-check's output lines: text on the console, so CR LF on Windows.
std::string lines(std::initializer_list<std::string_view> texts) {
  std::string joined;
  for (const std::string_view text : texts) joined.append(text).append(platform::names_ignore_case ? "\r\n" : "\n");
  return joined;
}

std::vector<std::string> tokens(const std::string& file, const std::string& group) {
  return {"filename_arg=" + file, "group_arg=" + group, "pattern_arg=p1", "comment_arg=c"};
}

TEST(ByteOrderMark, TheSettingsFilesFirstKeyIsReadAfterOne) {
  const Store store;
  store.stage("P");
  write_bytes(store.site() / "ZEL_PATH.inf", std::string(mark) + "ZELDATA=/elsewhere/\r\n");
  const auto run = run_command(store.site(), tokens("f01", "g1"));
  EXPECT_EQ(run.exit_status, 1);
  // The store is looked for where the key says, not at the default ../zeldata/.
  EXPECT_TRUE(
      run.err.starts_with("dobby-register: refused: the store directory '../elsewhere/Dobby/' is missing; "
                          "the store '../elsewhere/' comes from ZELDATA=/elsewhere/ in ./ZEL_PATH.inf"))
      << run.err;
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "-1\r\n");
  EXPECT_EQ(read_bytes(store.staged()), "P");
}

TEST(ByteOrderMark, DobbyCheckReportsOneAtTheStartOfAListAndRepairRemovesIt) {
  const Store store;
  store.stage("P");
  ASSERT_EQ(run_command(store.site(), tokens("f01", "g1")).err, "");
  const auto data = store.data();
  write_bytes(data / "Dobby/dobegrouplist", std::string(mark) + "g1\r\n");
  write_bytes(data / "DobbyFile/g1", std::string(mark) + "f01\r\n");
  write_bytes(data / "DobbyList/g1", std::string(mark) + "\r\nf01,g1,c\r\n");  // a mark alone on line 1

  const auto check = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.out,
            lines({"../zeldata/Dobby/dobegrouplist:1: byte-order-mark: the list begins with a UTF-8 "
                   "byte-order mark",
                   "../zeldata/DobbyFile/g1:1: byte-order-mark: the list begins with a UTF-8 byte-order mark",
                   "../zeldata/DobbyList/g1:1: byte-order-mark: the list begins with a UTF-8 byte-order mark",
                   "../zeldata/DobbyList/g1:1: empty-line: an empty line"}));

  const auto repair = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.exit_status, 0);
  EXPECT_EQ(repair.err, "");
  EXPECT_EQ(repair.out, lines({"../zeldata/Dobby/dobegrouplist: repaired: removed the byte-order mark at the start of "
                               "line 1",
                               "../zeldata/DobbyFile/g1: repaired: removed the byte-order mark at the start of line 1",
                               "../zeldata/DobbyList/g1: repaired: removed the byte-order mark at the start of line 1",
                               "../zeldata/DobbyList/g1: repaired: removed empty line 1"}));
  EXPECT_EQ(read_bytes(data / "Dobby/dobegrouplist"), "g1\r\n");
  EXPECT_EQ(read_bytes(data / "DobbyFile/g1"), "f01\r\n");
  EXPECT_EQ(read_bytes(data / "DobbyList/g1"), "f01,g1,c\r\n");

  // The group the mark hid is found: a registration in it adds no second g1.
  store.stage("Q");
  const auto next = run_command(store.site(), tokens("f02", "g1"));
  EXPECT_EQ(next.err, "");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
  EXPECT_EQ(read_bytes(data / "Dobby/dobegrouplist"), "g1\r\n");
  EXPECT_EQ(read_bytes(data / "DobbyFile/g1"), "f01\r\nf02\r\n");
  EXPECT_EQ(read_bytes(data / "DobbyList/g1"), "f01,g1,c\r\nf02,g1,c\r\n");
  EXPECT_EQ(run_check(store.site(), {"--quiet"}).out, "");
}

}  // namespace
}  // namespace zel
