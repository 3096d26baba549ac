// Names that differ only in case, run as processes on every system: on Windows, which takes them
// for one name, a registration refuses the second spelling before anything is written and
// dobby-check reports a list that holds both; on Linux they are two names.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"
#include "zel/store.h"

namespace zel {
namespace {

using test::read_bytes;
using test::run_command;
using test::snapshot;
using test::Store;
using test::write_bytes;
using Files = std::map<std::string, std::string>;

constexpr bool on_windows = platform::names_ignore_case;
constexpr const char* case_blind = "; Windows does not tell names apart by case";
constexpr const char* check_line_end = on_windows ? "\r\n" : "\n";  // dobby-check writes text

std::vector<std::string> tokens(const std::string& file, const std::string& group) {
  return {"filename_arg=" + file, "group_arg=" + group, "pattern_arg=p1", "comment_arg=c"};
}

void register_staged(const Store& store, const std::string& file, const std::string& group) {
  store.stage("P");
  const auto run = run_command(store.site(), tokens(file, group));
  ASSERT_EQ(run.err, "") << file << " " << group;
  ASSERT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n") << file << " " << group;
}

// A store that holds each name in one place only: g1 with f01 and f\xe9 filed, f02 only in g1's
// file list, f03 only in its detail list; g3 only as a detail list, g4 only in the group list,
// g5 only as a directory; caf\xe9 filed (code page 1252: \xe9 is e acute, \xc9 its capital).
void lay_out(const Store& store) {
  register_staged(store, "f01", "g1");
  register_staged(store, "f\xe9", "g1");
  register_staged(store, "f01", "caf\xe9");
  const auto data = store.data();
  write_bytes(data / "DobbyFile/g1", read_bytes(data / "DobbyFile/g1") + "f02\r\n");
  write_bytes(data / "DobbyList/g1", read_bytes(data / "DobbyList/g1") + "f03,g1,c\r\n");
  write_bytes(data / "DobbyList/g3", "x,g3,c\r\n");
  write_bytes(data / "Dobby/dobegrouplist", read_bytes(data / "Dobby/dobegrouplist") + "g4\r\n");
  std::filesystem::create_directory(data / "Dobby/g5");
}

struct Spelling {
  std::string file;
  std::string group;
  std::string what;      // "group" or "file": the name that stands in another spelling
  std::string standing;  // the spelling the store holds
};

TEST(NamesByCase, ANameTheStoreHoldsInAnotherCaseIsRefusedOnWindowsOnly) {
  const Spelling cases[] = {
      {"F01", "G1", "group", "g1"},            // the group list and all three directories
      {"f01", "G3", "group", "g3"},            // a detail list's name only
      {"f01", "G4", "group", "g4"},            // a group list line only
      {"f01", "G5", "group", "g5"},            // a directory only
      {"f01", "CAF\xc9", "group", "caf\xe9"},  // a letter of the code page beyond ASCII
      {"F01", "g1", "file", "f01"},            // the group's directory and both its lists
      {"F02", "g1", "file", "f02"},            // the file list only
      {"F03", "g1", "file", "f03"},            // the detail list only
      {"F\xc9", "g1", "file", "f\xe9"},
  };
  for (const Spelling& s : cases) {
    const std::string label = s.file + " in " + s.group;
    const Store store;
    lay_out(store);
    store.stage("N");
    const Files before = snapshot(store.root());
    const auto run = run_command(store.site(), tokens(s.file, s.group));
    EXPECT_EQ(run.exit_status, 1) << label;
    EXPECT_EQ(run.out, "") << label;
    if (on_windows) {
      const std::string& name = s.what == "group" ? s.group : s.file;
      EXPECT_EQ(run.err, "dobby-register: refused: the " + s.what + " '" + store::printable(name) +
                             "' stands in the store as '" + store::printable(s.standing) + "'" + case_blind + "\n")
          << label;
      Files expected = before;
      expected["zel/TimeExec.dat"] = "-1\r\n";
      EXPECT_EQ(snapshot(store.root()), expected) << label;
    } else {
      // Two names: the new one is filed and listed under its own spelling.
      EXPECT_EQ(run.err, "") << label;
      EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n") << label;
      EXPECT_EQ(read_bytes(store.data() / "Dobby" / s.group / s.file), "N") << label;
      EXPECT_TRUE(read_bytes(store.data() / "DobbyFile" / s.group).ends_with(s.file + "\r\n")) << label;
    }
  }
}

// A detail line of a name filed before commas were refused names that whole name: its FILE is
// read by the detail rule, so a name that matches only what stands before the comma is no other
// spelling of it, on Windows either.
TEST(NamesByCase, AnOldNameWithACommaIsReadWhole) {
  const Store store;
  write_bytes(store.data() / "DobbyList/g1", "A,b,g1,c\r\n");
  store.stage("N");
  const auto run = run_command(store.site(), tokens("a", "g1"));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/g1/a"), "N");
}

// The lists as a second spelling leaves them where it was written by other means.
TEST(NamesByCase, DobbyCheckReportsListEntriesThatDifferOnlyInCaseOnWindows) {
  const Store store;
  register_staged(store, "f01", "g1");
  const auto data = store.data();
  write_bytes(data / "Dobby/dobegrouplist", "g1\r\nG1\r\n");
  write_bytes(data / "DobbyFile/g1", "f01\r\nF\xc9\r\nF01\r\nf\xe9\r\n");
  const Files before = snapshot(store.root());
  const auto check = test::run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_EQ(check.err, "");
  const std::string twins[] = {
      "../zeldata/Dobby/dobegrouplist:2: case-twin: 'G1' differs only in case from line 1 'g1'" +
          std::string(case_blind) + check_line_end,
      "../zeldata/DobbyFile/g1:3: case-twin: 'F01' differs only in case from line 1 'f01'" + std::string(case_blind) +
          check_line_end,
      "../zeldata/DobbyFile/g1:4: case-twin: 'f\\xe9' differs only in case from line 2 'F\\xc9'" +
          std::string(case_blind) + check_line_end,
  };
  for (const std::string& twin : twins) {
    EXPECT_EQ(check.out.find(twin) != std::string::npos, on_windows) << twin << "in:\n" << check.out;
  }
  EXPECT_EQ(check.out.find("case-twin") != std::string::npos, on_windows) << check.out;
  // A finding that needs a guess: --repair leaves both spellings.
  EXPECT_EQ(test::run_check(store.site(), {"--repair", "--quiet"}).exit_status, 1);
  EXPECT_EQ(read_bytes(data / "Dobby/dobegrouplist"), before.at("zeldata/Dobby/dobegrouplist"));
  EXPECT_EQ(read_bytes(data / "DobbyFile/g1"), before.at("zeldata/DobbyFile/g1"));
}

}  // namespace
}  // namespace zel
