// Names beyond ASCII as a Windows caller passes them, run as processes under wine: the command reads
// the wide command line, stores each name exactly in the active code page or refuses it naming the
// character, and judges every name rule on characters, never on a double-byte character's bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"
#include "support/temp_dir.h"
#include "support/windows/child_process.h"
#include "zel/store_file.h"

namespace zel {
namespace {

using test::read_bytes;
using test::snapshot;
using test::Store;

// The command started as a page starts it, with `line` as its wide command line.
test::CommandRun run_line(const Store& store, const std::wstring& line) {
  const test::TempDir spool;
  test::ChildProcess child = test::start_suspended_line(ZEL_COMMAND_PATH, store.site(), line, {}, spool.path(), "run");
  test::CommandRun run;
  if (child.process == nullptr) return run;
  run.exit_status = test::finish(child);
  run.out = read_bytes(child.out);
  run.err = read_bytes(child.err);
  return run;
}

std::wstring site_line(const std::wstring& file, const std::wstring& group) {
  return L"\"filename_arg=" + file + L"\" \"group_arg=" + group + L"\" pattern_arg=p1 comment_arg=c";
}

struct Unheld {
  std::wstring line;
  std::string refusal;  // after "dobby-register: refused: "
};

// Each of these the narrow command line rewrote into a look-alike and filed with result 0.
TEST(WindowsNames, ACharacterTheCodePageLacksIsRefusedNeverRewritten) {
  ASSERT_EQ(::GetACP(), 1252U);
  const Unheld cases[] = {
      {site_line(L"\u0141\u00f3d\u017a.dby", L"g1"), "token 0 (filename_arg=) holds U+0141"},  // Lodz, best fit
      {site_line(L"\u0131.dby", L"g1"), "token 0 (filename_arg=) holds U+0131"},               // dotless i
      {site_line(L"cafe\u0301.dby", L"g1"), "token 0 (filename_arg=) holds U+0301"},           // decomposed e acute
      {site_line(L"f01", L"\u0141\u00f3d\u017a"), "token 1 (group_arg=) holds U+0141"},
      {site_line(L"f01", L"\U0001F9F5"), "token 1 (group_arg=) holds U+1F9F5"},  // beyond UTF-16's first plane
      // A fullwidth quote (U+FF02) read as '"' would have ended the page's quotes and given the
      // file name's tokens of its own: Dobby/other/x.
      {L"\"filename_arg=x\uff02 group_arg=other pattern_arg=p comment_arg=c \uff02\" group_arg=assigned pattern_arg=p1 "
       L"comment_arg=c",
       "token 0 (filename_arg=) holds U+FF02"},
  };
  for (const Unheld& c : cases) {
    const Store store;
    store.stage("P");
    const auto before = snapshot(store.root());
    const auto run = run_line(store, c.line);
    EXPECT_EQ(run.exit_status, 1) << c.refusal;
    EXPECT_EQ(run.out, "") << c.refusal;
    EXPECT_EQ(run.err, "dobby-register: refused: " + c.refusal + ", which code page 1252 cannot hold\n");
    auto expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(snapshot(store.root()), expected) << c.refusal;
  }
}

// What the code page holds is stored as its bytes there, blanks and all.
TEST(WindowsNames, ACharacterTheCodePageHoldsIsStoredAsItsBytes) {
  const Store store;
  store.stage("P");
  const auto run = run_line(store, site_line(L"\u00e9-M\u00fcller.dby", L"Gruppe \u00e4"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
  EXPECT_EQ(read_bytes(store.data() / L"Dobby" / L"Gruppe \u00e4" / L"\u00e9-M\u00fcller.dby"), "P");
  EXPECT_EQ(read_bytes(store.data() / "Dobby/dobegrouplist"), "Gruppe \xe4\r\n");
  EXPECT_EQ(read_bytes(store.data() / L"DobbyFile" / L"Gruppe \u00e4"),
            "\xe9-M\xfc"
            "ller.dby\r\n");
  EXPECT_EQ(read_bytes(store.data() / L"DobbyList" / L"Gruppe \u00e4"),
            "\xe9-M\xfc"
            "ller.dby,Gruppe \xe4,c\r\n");
}

// The short (8.3) name Windows gives `path`'s last component.
std::wstring short_name(const std::filesystem::path& path) {
  std::wstring name(MAX_PATH, L'\0');
  name.resize(::GetShortPathNameW(path.c_str(), name.data(), MAX_PATH));
  return std::filesystem::path(name).filename().native();
}

// A short name reaches the file or directory of its long one: registered under it, it landed in
// the long one's directory and lists under a second spelling.
TEST(WindowsNames, AShortNameIsRefusedAsAnotherSpellingOfItsLongOne) {
  const Store store;
  store.stage("P");
  ASSERT_EQ(run_line(store, site_line(L"long_pattern_name.dby", L"weaving_group")).err, "");
  const std::wstring group = short_name(store.data() / "Dobby/weaving_group");
  const std::wstring file = short_name(store.data() / "Dobby/weaving_group/long_pattern_name.dby");
  ASSERT_NE(group, L"weaving_group");
  ASSERT_NE(file, L"long_pattern_name.dby");
  const struct {
    std::wstring file;
    std::wstring group;
    std::string refusal;
  } cases[] = {
      {L"f02", group,
       "the group '" + std::filesystem::path(group).string() +
           "' stands in the store as 'weaving_group'; it is Windows' short name for that one"},
      {file, L"weaving_group",
       "the file '" + std::filesystem::path(file).string() +
           "' stands in the store as 'long_pattern_name.dby'; it is Windows' short name for that one"},
  };
  for (const auto& c : cases) {
    store.stage("Q");
    const auto before = snapshot(store.root());
    const auto run = run_line(store, site_line(c.file, c.group));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, "dobby-register: refused: " + c.refusal + "\n");
    auto expected = before;
    expected["zel/TimeExec.dat"] = "-1\r\n";
    EXPECT_EQ(snapshot(store.root()), expected) << c.refusal;
  }
}

// dobby-check gives `findings`, and --repair gives them again and changes nothing.
void check_settles(const Store& store, const std::string& label, const std::string& findings) {
  {
    const auto before = snapshot(store.root());
    const auto check = test::run_check(store.site(), {"--quiet"});
    EXPECT_EQ(check.exit_status, 1) << label;
    EXPECT_EQ(check.err, "") << label;
    EXPECT_EQ(check.out, findings);
    const auto repair = test::run_check(store.site(), {"--repair", "--quiet"});
    EXPECT_EQ(repair.out, findings);
    EXPECT_EQ(snapshot(store.root()), before) << label;
  }
}

// A group or a file spelled otherwise in one place than in the others: a finding naming both
// spellings, where there were a dozen contradicting ones, and a repair that adds no second one.
TEST(WindowsNames, DobbyCheckReportsANameSpelledOtherwiseAcrossItsPlaces) {
  const struct {
    std::string list;   // rewritten in another spelling
    std::string bytes;  // its new content
    std::string findings;
  } cases[] = {
      {"Dobby/dobegrouplist", "G1\r\n",
       "../zeldata/Dobby/dobegrouplist:1: case-twin: the group 'G1' stands as 'g1' in Dobby/; Windows does not tell "
       "names apart by case\r\n"},
      {"DobbyFile/g1", "F01\r\n",
       "../zeldata/Dobby/g1/f01: case-twin: the pattern file 'f01' stands as 'F01' in the file list; Windows does not "
       "tell names apart by case\r\n"
       "../zeldata/DobbyList/g1:1: case-twin: the file 'f01' stands as 'F01' in the file list; Windows does not tell "
       "names apart by case\r\n"},
  };
  for (const auto& c : cases) {
    const Store store;
    store.stage("P");
    ASSERT_EQ(run_line(store, site_line(L"f01", L"g1")).err, "");
    test::write_bytes(store.data() / c.list, c.bytes);
    check_settles(store, c.list, c.findings);
  }
}

// The short names of a group and of a file in the lists: Windows reaches the long ones by them.
TEST(WindowsNames, DobbyCheckReportsAShortNameInAListAsAnotherSpelling) {
  const Store store;
  store.stage("P");
  ASSERT_EQ(run_line(store, site_line(L"long_pattern_name.dby", L"weaving_group")).err, "");
  const std::string group = std::filesystem::path(short_name(store.data() / "Dobby/weaving_group")).string();
  const std::string file =
      std::filesystem::path(short_name(store.data() / "Dobby/weaving_group/long_pattern_name.dby")).string();
  test::write_bytes(store.data() / "Dobby/dobegrouplist", group + "\r\n");
  test::write_bytes(store.data() / "DobbyFile/weaving_group", file + "\r\n");
  check_settles(store, "both lists",
                "../zeldata/Dobby/dobegrouplist:1: case-twin: the group 'weaving_group' stands as '" + group +
                    "' in the group list; one is Windows' short name of the other\r\n"
                    "../zeldata/DobbyFile/weaving_group:1: case-twin: the file '" +
                    file +
                    "' stands as 'long_pattern_name.dby' in '../zeldata/Dobby/weaving_group'; it is Windows' short "
                    "name of that one\r\n");
}

struct DoubleByte {
  std::wstring name;
  std::string bytes;  // in code page 932 (Shift JIS), whose second byte may be '\' (0x5C) or '|' (0x7C)
};

// On a Japanese Windows (code page 932) these were refused as holding a path separator or a
// forbidden character: their second bytes are '\' and '|'.
TEST(CodePage932, NamesAreJudgedByCharactersNotBytes) {
  const DoubleByte names[] = {
      {L"\u30bd\u30d5\u30c8", "\x83\x5c\x83\x74\x83\x67"},  // "software", 0x5C
      {L"\u8868\u793a", "\x95\x5c\x8e\xa6"},                // "display", 0x5C
      {L"\u80fd\u529b", "\x94\x5c\x97\xcd"},                // "ability", 0x5C
      {L"\u5341", "\x8f\x5c"},                              // "ten", 0x5C
      {L"\u30dd\u30b9\u30c8", "\x83\x7c\x83\x58\x83\x67"},  // "post", 0x7C
  };
  ASSERT_EQ(::GetACP(), 932U) << "run under a Japanese locale (ctest: process_windows_names_932_test)";
  for (const DoubleByte& group : names) {
    const Store store;
    std::string file_list;
    for (const DoubleByte& file : names) {
      store.stage("P");
      const auto run = run_line(store, site_line(file.name, group.name));
      EXPECT_EQ(run.exit_status, 1) << file.bytes << " in " << group.bytes;
      EXPECT_EQ(run.err, "") << file.bytes << " in " << group.bytes;
      EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n") << file.bytes << " in " << group.bytes;
      EXPECT_EQ(read_bytes(store.data() / L"Dobby" / group.name / file.name), "P") << file.bytes;
      file_list += file.bytes + "\r\n";
    }
    EXPECT_EQ(read_bytes(store.data() / "Dobby/dobegrouplist"), group.bytes + "\r\n");
    EXPECT_EQ(read_bytes(store.data() / L"DobbyFile" / group.name), file_list) << group.bytes;
    // The libraries reach what the command filed by the store's bytes, as the site's pages do: a
    // second byte 0x5C is no separator there either.
    for (const DoubleByte& file : names) {
      EXPECT_EQ(file_has_line(open_store_file(store.data(), {"DobbyFile", group.bytes}), file.bytes), 1) << file.bytes;
      EXPECT_TRUE(open_store_file(store.data(), {"Dobby", group.bytes, file.bytes}).ok()) << file.bytes;
    }
  }
  // The code page is the one that refuses what it lacks.
  const Store store;
  store.stage("P");
  const auto run = run_line(store, site_line(L"\u0141odz", L"\u30bd"));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err,
            "dobby-register: refused: token 0 (filename_arg=) holds U+0141, which code page 932 cannot hold\n");
}

}  // namespace
}  // namespace zel
