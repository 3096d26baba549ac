// The UTF-8 byte-order mark that an editor writes at the start of a file, run as processes on every
// system: the settings file's first key is still read, and dobby-check reports one at the start of
// a list and removes it with --repair, after which a registration finds the entry it hid.
#include <gtest/gtest.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"
#include "zel/lists.h"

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

// ASCII text as Notepad's "Unicode" (little-endian) or "Unicode big endian" saves it: the mark, then
// two bytes a character.
std::string utf16(std::string_view text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char c : text) bytes += big_endian ? std::string{'\0', c} : std::string{c, '\0'};
  return bytes;
}

// Notepad and PowerShell 5 save UTF-16: the key is read in either byte order.
TEST(ByteOrderMark, ASettingsFileInUtf16IsRead) {
  for (const bool big_endian : {false, true}) {
    const Store store;
    store.stage("P");
    write_bytes(store.site() / "ZEL_PATH.inf", utf16("ZEL=/zel/\r\nZELDATA=/elsewhere/\r\n", big_endian));
    const auto run = run_command(store.site(), tokens("f01", "g1"));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_TRUE(
        run.err.starts_with("dobby-register: refused: the store directory '../elsewhere/Dobby/' is missing; "
                            "the store '../elsewhere/' comes from ZEL=/zel/ and ZELDATA=/elsewhere/ in ./ZEL_PATH.inf"))
        << run.err;
    const auto check = run_check(store.site(), {"--quiet"});
    EXPECT_EQ(check.exit_status, 2);
    EXPECT_TRUE(check.err.starts_with("dobby-check: no store directory '../elsewhere' (the store '../elsewhere/'"))
        << check.err;
  }
}

// A settings file whose bytes are no UTF-16 text is no "no settings": its defaults would name
// another store (here one that stands), so neither command goes on.
TEST(ByteOrderMark, AUtf16SettingsFileThatCannotBeReadStopsBothCommands) {
  const struct {
    std::string bytes;
    std::string fault;
  } cases[] = {
      {utf16("ZELDATA=/elsewhere/\r\n", false) + "Z", "is UTF-16 that ends in half a character"},
      {utf16("ZELDATA=/elsewhere/", false) + std::string("\x00\xD8", 2) + utf16("\r\n", false).substr(2),
       std::string("is UTF-16 holding U+D800, which ") + (platform::names_ignore_case ? "code page 1252" : "UTF-8") +
           " cannot hold"},
  };
  for (const auto& c : cases) {
    const Store store;
    store.stage("P");
    write_bytes(store.site() / "ZEL_PATH.inf", c.bytes);
    const auto before = test::snapshot(store.root());
    const std::string refusal =
        "the settings file './ZEL_PATH.inf' " + c.fault + "; its defaults would name another store";
    const auto run = run_command(store.site(), tokens("f01", "g1"));
    EXPECT_EQ(run.exit_status, 1) << c.fault;
    EXPECT_EQ(run.err, "dobby-register: refused: " + refusal + "\n");
    auto expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(test::snapshot(store.root()), expected) << c.fault;
    const auto check = run_check(store.site(), {"--quiet"});
    EXPECT_EQ(check.exit_status, 2) << c.fault;
    EXPECT_EQ(check.out, "") << c.fault;
    EXPECT_TRUE(check.err.starts_with("dobby-check: " + refusal)) << check.err;
  }
}

// A list saved as UTF-16: no line of the command's could be found in it or join it, so the
// registration refuses before it writes anything (the detail list is the last of the three it
// holds, and the first two lack their lines: a run that wrote as it went would have touched them),
// the checker names the cause and the repair keeps off.
TEST(ByteOrderMark, AListInUtf16IsLeftAsItIsAndReported) {
  const Store store;
  store.stage("P");
  ASSERT_EQ(run_command(store.site(), tokens("f01", "g1")).err, "");
  const auto data = store.data();
  const std::string list = utf16("f01,g2,c\r\n", false);
  write_bytes(data / "DobbyList/g2", list);
  store.stage("Q");
  const auto before = test::snapshot(store.root());
  const auto run = run_command(store.site(), tokens("f02", "g2"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "dobby-register: refused: the detail list '../zeldata/DobbyList/g2' is UTF-16 text, to which no line is "
            "added; 'dobby-check' reports it\n");
  // Nothing but the result: the group list keeps its bytes, no file list is made, the upload stays.
  auto expected = before;
  expected["zel/TimeExec.dat"] = "-1\r\n";
  EXPECT_EQ(test::snapshot(store.root()), expected);
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "-1\r\n");
  EXPECT_EQ(read_bytes(data / "Dobby/dobegrouplist"), "g1\r\n");
  EXPECT_FALSE(std::filesystem::exists(data / "DobbyFile/g2"));
  EXPECT_EQ(read_bytes(store.staged()), "Q");

  // The library's append, which other programs of the site call too, adds nothing to such a list.
  EXPECT_FALSE(append_line_if_absent(data / "DobbyList/g2", "f02,g2,c"));
  EXPECT_EQ(errno, error_utf16_list);
  EXPECT_EQ(read_bytes(data / "DobbyList/g2"), list);

  const std::string finding =
      "../zeldata/DobbyList/g2:1: utf-16: the list is UTF-16 text (it begins with a UTF-16 byte-order mark), which "
      "no registration adds to; a repair leaves it alone";
  const auto check = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_NE(check.out.find(lines({finding})), std::string::npos) << check.out;
  const auto repair = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(read_bytes(data / "DobbyList/g2"), list);
  EXPECT_NE(repair.out.find(lines({finding})), std::string::npos) << repair.out;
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
