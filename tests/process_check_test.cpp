// dobby-check as a person or a tool meets it: a process on a small store made for each kind of
// finding, its exact output in both forms, its exit status, and what --repair leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/run_command.h"
#include "support/store.h"

namespace zel {
namespace {

using namespace std::string_literals;
using test::run_check;
using test::snapshot;
using Files = std::map<std::string, std::string>;

// Paths under the store's root and what stands there: bytes, "<dir>", "<fifo>", or "<absent>"
// to take away what the base store has.
using Layout = std::map<std::string, std::string>;

// One registered pattern: group g1 holding f01, every list whole.
Layout base_store() {
  return {{"Dobby/dobegrouplist", "g1\r\n"},
          {"Dobby/g1", "<dir>"},
          {"Dobby/g1/f01", "pattern\r\n"},
          {"DobbyFile/g1", "f01\r\n"},
          {"DobbyList/g1", "f01,g1,plain\r\n"}};
}

Layout with(const Layout& changes) {
  Layout layout = base_store();
  for (const auto& [path, what] : changes) layout[path] = what;
  return layout;
}

// A staged upload is made three days and an hour old, so that its age reads the same in every run.
void lay_out(const test::Store& store, const Layout& layout) {
  for (const auto& [path, what] : layout) {  // in path order: a directory before what it holds
    const auto at = store.data() / path;
    if (what == "<absent>") continue;
    if (what == "<dir>") {
      std::filesystem::create_directory(at);
    } else if (what == "<fifo>") {
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0) << at;
    } else {
      test::write_bytes(at, what);
    }
    if (path == "SetValueFile/FileData") {
      std::filesystem::last_write_time(at, std::filesystem::file_time_type::clock::now() - std::chrono::hours(73));
    }
  }
}

std::string lines(const std::vector<std::string>& each) {
  std::string joined;
  for (const std::string& line : each) joined += line + "\n";
  return joined;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Case {
  const char* name;
  Layout layout;
  std::vector<std::string> text;       // a plain check's standard output
  std::string summary;                 // its standard error
  std::vector<std::string> json;       // --json's standard output, its summary last
  std::vector<std::string> repaired;   // the repair's own lines
  Layout repaired_files;               // the files the repair changes, as it leaves them
  std::vector<std::string> remaining;  // a check's findings after the repair
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all{
      {"clean",
       base_store(),
       {},
       "dobby-check: 1 group, 1 pattern, 0 findings",
       {R"({"summary": {"groups": 1, "files": 1, "findings": 0}})"},
       {},
       {},
       {}},
      {"not-regular: a directory and a FIFO stand as lists",
       with({{"DobbyFile/g1", "<dir>"}, {"DobbyList/g1", "<fifo>"}}),
       {"../zeldata/DobbyFile/g1: not-regular: the list is not a regular file",
        "../zeldata/DobbyList/g1: not-regular: the list is not a regular file"},
       "dobby-check: 1 group, 1 pattern, 2 findings",
       {R"({"kind": "not-regular", "path": "../zeldata/DobbyFile/g1", "text": "the list is not a regular file"})",
        R"({"kind": "not-regular", "path": "../zeldata/DobbyList/g1", "text": "the list is not a regular file"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 2}})"},
       {},
       {},
       {"../zeldata/DobbyFile/g1: not-regular: the list is not a regular file",
        "../zeldata/DobbyList/g1: not-regular: the list is not a regular file"}},
      {"unended, and group-not-listed: the added group goes after the ended line",
       with({{"Dobby/dobegrouplist", "g1"},
             {"Dobby/g2", "<dir>"},
             {"Dobby/g2/f02", "p"},
             {"DobbyFile/g2", "f02\r\n"},
             {"DobbyList/g2", "f02,g2,x\r\n"}}),
       {"../zeldata/Dobby/dobegrouplist:1: unended: the last line has no line end",
        "../zeldata/Dobby/g2: group-not-listed: the group 'g2' is not in the group list",
        "../zeldata/DobbyFile/g2: group-not-listed: the group 'g2' is not in the group list",
        "../zeldata/DobbyList/g2: group-not-listed: the group 'g2' is not in the group list"},
       "dobby-check: 2 groups, 2 patterns, 4 findings",
       {R"({"kind": "unended", "path": "../zeldata/Dobby/dobegrouplist", "line": 1, "text": "the last line has no line end"})",
        R"({"kind": "group-not-listed", "path": "../zeldata/Dobby/g2", "group": "g2", "text": "the group 'g2' is not in the group list"})",
        R"({"kind": "group-not-listed", "path": "../zeldata/DobbyFile/g2", "group": "g2", "text": "the group 'g2' is not in the group list"})",
        R"({"kind": "group-not-listed", "path": "../zeldata/DobbyList/g2", "group": "g2", "text": "the group 'g2' is not in the group list"})",
        R"({"summary": {"groups": 2, "files": 2, "findings": 4}})"},
       {"../zeldata/Dobby/dobegrouplist: repaired: ended the last line 1",
        "../zeldata/Dobby/dobegrouplist: repaired: added group 'g2'"},
       {{"Dobby/dobegrouplist", "g1\r\ng2\r\n"}},
       {}},
      {"lf-only and empty-line: both stand on an empty line ended by LF",
       with({{"DobbyFile/g1", "f01\n\n"}}),
       {"../zeldata/DobbyFile/g1:1: lf-only: the line ends in LF without CR",
        "../zeldata/DobbyFile/g1:2: lf-only: the line ends in LF without CR",
        "../zeldata/DobbyFile/g1:2: empty-line: an empty line"},
       "dobby-check: 1 group, 1 pattern, 3 findings",
       {R"({"kind": "lf-only", "path": "../zeldata/DobbyFile/g1", "line": 1, "text": "the line ends in LF without CR"})",
        R"({"kind": "lf-only", "path": "../zeldata/DobbyFile/g1", "line": 2, "text": "the line ends in LF without CR"})",
        R"({"kind": "empty-line", "path": "../zeldata/DobbyFile/g1", "line": 2, "text": "an empty line"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 3}})"},
       {"../zeldata/DobbyFile/g1: repaired: made line 1 end in CR LF",
        "../zeldata/DobbyFile/g1: repaired: removed empty line 2"},
       {{"DobbyFile/g1", "f01\r\n"}},
       {}},
      {"nul-byte: found, never mended",
       with({{"DobbyList/g1", "f01,g1,pl\0ain\r\n"s}}),
       {"../zeldata/DobbyList/g1:1: nul-byte: the line holds a NUL byte"},
       "dobby-check: 1 group, 1 pattern, 1 finding",
       {R"({"kind": "nul-byte", "path": "../zeldata/DobbyList/g1", "line": 1, "text": "the line holds a NUL byte"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 1}})"},
       {},
       {},
       {"../zeldata/DobbyList/g1:1: nul-byte: the line holds a NUL byte"}},
      {"duplicate: at every later line, whatever its line end",
       with({{"DobbyFile/g1", "f01\r\nf01\nf01\r\n"}}),
       {"../zeldata/DobbyFile/g1:2: lf-only: the line ends in LF without CR",
        "../zeldata/DobbyFile/g1:2: duplicate: 'f01' repeats line 1",
        "../zeldata/DobbyFile/g1:3: duplicate: 'f01' repeats line 1"},
       "dobby-check: 1 group, 1 pattern, 3 findings",
       {R"({"kind": "lf-only", "path": "../zeldata/DobbyFile/g1", "line": 2, "text": "the line ends in LF without CR"})",
        R"({"kind": "duplicate", "path": "../zeldata/DobbyFile/g1", "line": 2, "text": "'f01' repeats line 1"})",
        R"({"kind": "duplicate", "path": "../zeldata/DobbyFile/g1", "line": 3, "text": "'f01' repeats line 1"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 3}})"},
       {"../zeldata/DobbyFile/g1: repaired: removed duplicate line 2 'f01'",
        "../zeldata/DobbyFile/g1: repaired: removed duplicate line 3 'f01'"},
       {{"DobbyFile/g1", "f01\r\n"}},
       {}},
      {"bad-name: wherever the name stands, and nothing else about it",
       with({{"Dobby/dobegrouplist", "g1\r\na,b\r\n"},
             {"Dobby/c\\d", "<dir>"},
             {"Dobby/g1/a\rb", "p"},
             {"DobbyFile/g1", "f01\r\nf,1\r\n"},
             {"DobbyList/g1", "f01,g1,plain\r\nf,1,g1,old\r\n"}}),
       {R"(../zeldata/Dobby/c\\d: bad-name: the group name 'c\\d' holds a path separator)",
        "../zeldata/Dobby/dobegrouplist:2: bad-name: the group name 'a,b' holds a comma",
        R"(../zeldata/Dobby/g1/a\rb: bad-name: the file name 'a\rb' holds a line end)",
        "../zeldata/DobbyFile/g1:2: bad-name: the file name 'f,1' holds a comma"},
       "dobby-check: 3 groups, 2 patterns, 4 findings",
       {R"({"kind": "bad-name", "path": "../zeldata/Dobby/c\\d", "group": "c\\d", "text": "the group name 'c\\\\d' holds a path separator"})",
        R"({"kind": "bad-name", "path": "../zeldata/Dobby/dobegrouplist", "line": 2, "group": "a,b", "text": "the group name 'a,b' holds a comma"})",
        R"({"kind": "bad-name", "path": "../zeldata/Dobby/g1/a\rb", "group": "g1", "file": "a\rb", "text": "the file name 'a\\rb' holds a line end"})",
        R"({"kind": "bad-name", "path": "../zeldata/DobbyFile/g1", "line": 2, "group": "g1", "file": "f,1", "text": "the file name 'f,1' holds a comma"})",
        R"({"summary": {"groups": 3, "files": 2, "findings": 4}})"},
       {},
       {},
       {R"(../zeldata/Dobby/c\\d: bad-name: the group name 'c\\d' holds a path separator)",
        "../zeldata/Dobby/dobegrouplist:2: bad-name: the group name 'a,b' holds a comma",
        R"(../zeldata/Dobby/g1/a\rb: bad-name: the file name 'a\rb' holds a line end)",
        "../zeldata/DobbyFile/g1:2: bad-name: the file name 'f,1' holds a comma"}},
      {"group-without-directory, -file-list, -detail-list: only what lacks; a FIFO is not-regular only",
       with({{"Dobby/dobegrouplist", "g1\r\ng2\r\ng3\r\n"},
             {"Dobby/g3", "<dir>"},
             {"DobbyFile/g3", ""},
             {"DobbyList/g3", "<fifo>"}}),
       {"../zeldata/Dobby/dobegrouplist:2: group-without-directory: the group 'g2' has no directory",
        "../zeldata/Dobby/dobegrouplist:2: group-without-file-list: the group 'g2' has no file list",
        "../zeldata/Dobby/dobegrouplist:2: group-without-detail-list: the group 'g2' has no detail list",
        "../zeldata/DobbyList/g3: not-regular: the list is not a regular file"},
       "dobby-check: 3 groups, 1 pattern, 4 findings",
       {R"({"kind": "group-without-directory", "path": "../zeldata/Dobby/dobegrouplist", "line": 2, "group": "g2", "text": "the group 'g2' has no directory"})",
        R"({"kind": "group-without-file-list", "path": "../zeldata/Dobby/dobegrouplist", "line": 2, "group": "g2", "text": "the group 'g2' has no file list"})",
        R"({"kind": "group-without-detail-list", "path": "../zeldata/Dobby/dobegrouplist", "line": 2, "group": "g2", "text": "the group 'g2' has no detail list"})",
        R"({"kind": "not-regular", "path": "../zeldata/DobbyList/g3", "text": "the list is not a regular file"})",
        R"({"summary": {"groups": 3, "files": 1, "findings": 4}})"},
       {},
       {},
       {"../zeldata/Dobby/dobegrouplist:2: group-without-directory: the group 'g2' has no directory",
        "../zeldata/Dobby/dobegrouplist:2: group-without-file-list: the group 'g2' has no file list",
        "../zeldata/Dobby/dobegrouplist:2: group-without-detail-list: the group 'g2' has no detail list",
        "../zeldata/DobbyList/g3: not-regular: the list is not a regular file"}},
      {"pattern-missing: never removed",
       with({{"DobbyFile/g1", "f01\r\nf02\r\n"}, {"DobbyList/g1", "f01,g1,plain\r\nf02,g1,x\r\n"}}),
       {"../zeldata/DobbyFile/g1:2: pattern-missing: the file 'f02' of the group 'g1' has no pattern file"},
       "dobby-check: 1 group, 1 pattern, 1 finding",
       {R"({"kind": "pattern-missing", "path": "../zeldata/DobbyFile/g1", "line": 2, "group": "g1", "file": "f02", "text": "the file 'f02' of the group 'g1' has no pattern file"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 1}})"},
       {},
       {},
       {"../zeldata/DobbyFile/g1:2: pattern-missing: the file 'f02' of the group 'g1' has no pattern file"}},
      {"pattern-not-listed: added only when the detail list names it",
       with({{"Dobby/g1/f02", "p"}, {"Dobby/g1/f03", "p"}, {"DobbyList/g1", "f01,g1,plain\r\nf02,g1,new\r\n"}}),
       {"../zeldata/Dobby/g1/f02: pattern-not-listed: the pattern file 'f02' is not in the file list of the group 'g1'",
        "../zeldata/Dobby/g1/f03: pattern-not-listed: the pattern file 'f03' is not in the file list of the group 'g1'",
        "../zeldata/DobbyList/g1:2: detail-without-file: the detail line 'f02,g1,new' names no file of the group 'g1'"},
       "dobby-check: 1 group, 3 patterns, 3 findings",
       {R"({"kind": "pattern-not-listed", "path": "../zeldata/Dobby/g1/f02", "group": "g1", "file": "f02", "text": "the pattern file 'f02' is not in the file list of the group 'g1'"})",
        R"({"kind": "pattern-not-listed", "path": "../zeldata/Dobby/g1/f03", "group": "g1", "file": "f03", "text": "the pattern file 'f03' is not in the file list of the group 'g1'"})",
        R"({"kind": "detail-without-file", "path": "../zeldata/DobbyList/g1", "line": 2, "group": "g1", "text": "the detail line 'f02,g1,new' names no file of the group 'g1'"})",
        R"({"summary": {"groups": 1, "files": 3, "findings": 3}})"},
       {"../zeldata/DobbyFile/g1: repaired: added file 'f02'"},
       {{"DobbyFile/g1", "f01\r\nf02\r\n"}},
       {"../zeldata/Dobby/g1/f03: pattern-not-listed: the pattern file 'f03' is not in the file list of the group "
        "'g1'"}},
      {"detail-without-file",
       with({{"DobbyList/g1", "f01,g1,plain\r\nf09,g1,x\r\n"}}),
       {"../zeldata/DobbyList/g1:2: detail-without-file: the detail line 'f09,g1,x' names no file of the group 'g1'"},
       "dobby-check: 1 group, 1 pattern, 1 finding",
       {R"({"kind": "detail-without-file", "path": "../zeldata/DobbyList/g1", "line": 2, "group": "g1", "text": "the detail line 'f09,g1,x' names no file of the group 'g1'"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 1}})"},
       {},
       {},
       {"../zeldata/DobbyList/g1:2: detail-without-file: the detail line 'f09,g1,x' names no file of the group 'g1'"}},
      {"file-without-detail",
       with({{"DobbyList/g1", ""}}),
       {"../zeldata/DobbyFile/g1:1: file-without-detail: the file 'f01' of the group 'g1' has no detail line"},
       "dobby-check: 1 group, 1 pattern, 1 finding",
       {R"({"kind": "file-without-detail", "path": "../zeldata/DobbyFile/g1", "line": 1, "group": "g1", "file": "f01", "text": "the file 'f01' of the group 'g1' has no detail line"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 1}})"},
       {},
       {},
       {"../zeldata/DobbyFile/g1:1: file-without-detail: the file 'f01' of the group 'g1' has no detail line"}},
      {"bad-name: a file list entry holding a NUL byte names no file a store can hold",
       with({{"DobbyFile/g1", "f01\r\nx\0y\r\n"s}}),
       {"../zeldata/DobbyFile/g1:2: nul-byte: the line holds a NUL byte",
        "../zeldata/DobbyFile/g1:2: bad-name: the file name 'x\\x00y' holds a NUL byte"},
       "dobby-check: 1 group, 1 pattern, 2 findings",
       {R"({"kind": "nul-byte", "path": "../zeldata/DobbyFile/g1", "line": 2, "text": "the line holds a NUL byte"})",
        R"({"kind": "bad-name", "path": "../zeldata/DobbyFile/g1", "line": 2, "group": "g1", "file": "x\u0000y", "text": "the file name 'x\\x00y' holds a NUL byte"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 2}})"},
       {},
       {},
       {"../zeldata/DobbyFile/g1:2: nul-byte: the line holds a NUL byte",
        "../zeldata/DobbyFile/g1:2: bad-name: the file name 'x\\x00y' holds a NUL byte"}},
      {"a name's bytes in JSON: UTF-8 as it is, a byte that is no part of UTF-8 as \\udcXX",
       with({{"DobbyFile/g1", "f01\r\n\xc3\xa9t\xc3\xa9\xff\r\n"}}),
       {"../zeldata/DobbyFile/g1:2: pattern-missing: the file '\\xc3\\xa9t\\xc3\\xa9\\xff' of the group 'g1' has no "
        "pattern file",
        "../zeldata/DobbyFile/g1:2: file-without-detail: the file '\\xc3\\xa9t\\xc3\\xa9\\xff' of the group 'g1' has "
        "no detail line"},
       "dobby-check: 1 group, 1 pattern, 2 findings",
       {"{\"kind\": \"pattern-missing\", \"path\": \"../zeldata/DobbyFile/g1\", \"line\": 2, \"group\": \"g1\", "
        "\"file\": \"\xc3\xa9t\xc3\xa9\\udcff\", \"text\": \"the file '\\\\xc3\\\\xa9t\\\\xc3\\\\xa9\\\\xff' of the "
        "group 'g1' has no pattern file\"}",
        "{\"kind\": \"file-without-detail\", \"path\": \"../zeldata/DobbyFile/g1\", \"line\": 2, \"group\": \"g1\", "
        "\"file\": \"\xc3\xa9t\xc3\xa9\\udcff\", \"text\": \"the file '\\\\xc3\\\\xa9t\\\\xc3\\\\xa9\\\\xff' of the "
        "group 'g1' has no detail line\"}",
        R"({"summary": {"groups": 1, "files": 1, "findings": 2}})"},
       {},
       {},
       {"../zeldata/DobbyFile/g1:2: pattern-missing: the file '\\xc3\\xa9t\\xc3\\xa9\\xff' of the group 'g1' has no "
        "pattern file",
        "../zeldata/DobbyFile/g1:2: file-without-detail: the file '\\xc3\\xa9t\\xc3\\xa9\\xff' of the group 'g1' has "
        "no detail line"}},
      {"staged-upload",
       with({{"SetValueFile/FileData", "12345"}}),
       {"../zeldata/SetValueFile/FileData: staged-upload: an upload that no registration took: 5 bytes, 3 days old"},
       "dobby-check: 1 group, 1 pattern, 1 finding",
       {R"({"kind": "staged-upload", "path": "../zeldata/SetValueFile/FileData", "text": "an upload that no registration took: 5 bytes, 3 days old"})",
        R"({"summary": {"groups": 1, "files": 1, "findings": 1}})"},
       {},
       {},
       {"../zeldata/SetValueFile/FileData: staged-upload: an upload that no registration took: 5 bytes, 3 days old"}},
  };
  return all;
}

// The modification times of every list, which a repair that changes nothing must not move.
std::map<std::string, std::filesystem::file_time_type> list_times(const test::Store& store) {
  std::map<std::string, std::filesystem::file_time_type> times;
  for (const char* directory : {"Dobby", "DobbyFile", "DobbyList"}) {
    for (const auto& entry : std::filesystem::directory_iterator(store.data() / directory)) {
      times[entry.path().string()] = std::filesystem::last_write_time(entry.path());
    }
  }
  return times;
}

class CheckFixture : public ::testing::TestWithParam<Case> {};

// A check reads and changes nothing; --json says the same; --repair mends what it may and
// reports each change, then the findings that remain; a second repair changes nothing, not even
// a modification time; a check afterwards shows exactly what remains.
TEST_P(CheckFixture, FindsRepairsAndFindsWhatRemains) {
  const Case& c = GetParam();
  test::Store store;
  lay_out(store, c.layout);
  const Files before = snapshot(store.root());

  const auto check = run_check(store.site(), {});
  EXPECT_EQ(check.out, lines(c.text));
  EXPECT_EQ(check.err, c.summary + "\n");
  EXPECT_EQ(check.exit_status, c.text.empty() ? 0 : 1);
  EXPECT_EQ(snapshot(store.root()), before) << "a check wrote something";

  const auto json = run_check(store.site(), {"--json", "--quiet"});
  EXPECT_EQ(json.out, lines(c.json));
  EXPECT_EQ(json.err, "");
  EXPECT_EQ(json.exit_status, c.text.empty() ? 0 : 1);

  const auto repair = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.out, lines(joined(c.repaired, c.remaining)));
  EXPECT_EQ(repair.err, "");
  EXPECT_EQ(repair.exit_status, c.remaining.empty() ? 0 : 1);
  Files repaired = before;
  for (const auto& [path, bytes] : c.repaired_files) repaired["zeldata/" + path] = bytes;
  const Files after_repair = snapshot(store.root());
  EXPECT_EQ(after_repair, repaired);

  const auto times = list_times(store);
  const auto again = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(again.out, lines(c.remaining)) << "the second repair changed something";
  EXPECT_EQ(snapshot(store.root()), after_repair);
  EXPECT_EQ(list_times(store), times);

  const auto recheck = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(recheck.out, lines(c.remaining));
  EXPECT_EQ(recheck.exit_status, c.remaining.empty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(EachKind, CheckFixture, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           std::string name;
                           for (const char c : std::string(param.param.name)) {
                             if (c == ':') break;
                             name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
                           }
                           return name + "_" + std::to_string(param.index);
                         });

// --repair --json: each change as an object of its own, then the findings that remain and the summary.
// A list's journal or its staging name that is no regular file (a directory with a file in it, a
// link) was written by no repair: the check says what it is, and --repair removes it, never
// following a link, and leaves the list as it is.
TEST(CheckRepair, ALeftoverThatIsNoRegularFileIsFoundAndRemoved) {
  test::Store store;
  Layout layout = with(
      {{"DobbyFile/g1,repair", "<dir>"}, {"DobbyFile/g1,repair/inside", "x"}, {"DobbyList/g1,repair-new", "<dir>"}});
  lay_out(store, layout);
  test::write_bytes(store.root() / "outside", "kept");
  std::filesystem::create_symlink("../../outside", store.data() / "Dobby/dobegrouplist,repair");
  const auto check = run_check(store.site(), {"--quiet"});
  const std::string removes =
      " stands beside the list and is no regular file, so no repair wrote it; a repair removes it";
  EXPECT_EQ(check.out,
            "../zeldata/Dobby/dobegrouplist: interrupted-repair: '../zeldata/Dobby/dobegrouplist,repair'" + removes +
                "\n../zeldata/DobbyFile/g1: interrupted-repair: '../zeldata/DobbyFile/g1,repair'" + removes +
                "\n../zeldata/DobbyList/g1: interrupted-repair: '../zeldata/DobbyList/g1,repair-new'" + removes + "\n");
  EXPECT_EQ(check.exit_status, 1);
  const auto repair = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.exit_status, 0) << repair.out << repair.err;
  EXPECT_EQ(repair.err, "");
  for (const char* leftover : {"Dobby/dobegrouplist,repair", "DobbyFile/g1,repair", "DobbyList/g1,repair-new"}) {
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(store.data() / leftover))) << leftover;
  }
  EXPECT_EQ(test::read_bytes(store.root() / "outside"), "kept");
  EXPECT_EQ(test::read_bytes(store.data() / "DobbyFile/g1"), "f01\r\n");
  EXPECT_EQ(run_check(store.site(), {"--quiet"}).exit_status, 0);
}

// A list with a second name outside the store: found, and left alone by a repair, which would
// rewrite the file outside too.
TEST(CheckRepair, AHardLinkedListIsFoundAndLeftAlone) {
  test::Store store;
  lay_out(store, with({{"DobbyFile/g1", "<absent>"}}));
  test::write_bytes(store.root() / "outside", "f01\r\nf01\r\n");
  std::filesystem::create_hard_link(store.root() / "outside", store.data() / "DobbyFile/g1");
  const std::string findings =
      "../zeldata/DobbyFile/g1: hard-link: the list has 2 names (hard links); one may lie outside the store, so "
      "dobby-register refuses it and a repair leaves it alone\n"
      "../zeldata/DobbyFile/g1:2: duplicate: 'f01' repeats line 1\n";
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--quiet"}, std::vector<std::string>{"--repair", "--quiet"}}) {
    const auto run = run_check(store.site(), options);
    EXPECT_EQ(run.out, findings);
    EXPECT_EQ(run.exit_status, 1);
  }
  EXPECT_EQ(test::read_bytes(store.root() / "outside"), "f01\r\nf01\r\n");
}

// Uploads that pages began: one left behind by a page killed midway (older than an hour, its lock
// free) is found and removed by a repair; one a page still holds, however old, and a fresh one
// are an upload under way. A FileData that is a directory, which makes every upload fail, is
// found as what it is, not as an upload.
TEST(CheckStagedUpload, AnUploadAPageLeftBehindIsFoundAndRemoved) {
  test::Store store;
  lay_out(store, with({{"SetValueFile/FileData", "<dir>"}}));
  const auto staging = store.data() / "SetValueFile";
  const auto hours_ago = std::filesystem::file_time_type::clock::now() - std::chrono::hours(2);
  for (const char* name : {"FileData.0000000000000001.part", "FileData.0000000000000002.part"}) {
    test::write_bytes(staging / name, "half an upload");
    std::filesystem::last_write_time(staging / name, hours_ago);
  }
  test::write_bytes(staging / "FileData.0000000000000003.part", "under way");
  // The second is held by its page, as a page holds the upload it writes.
  const int held = ::open((staging / "FileData.0000000000000002.part").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  const std::string left = "../zeldata/SetValueFile/FileData.0000000000000001.part";
  const std::string directory =
      "../zeldata/SetValueFile/FileData: not-regular: what stands where uploads are staged is not a regular file: "
      "every upload fails until a person removes it\n";
  const auto check = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.out, directory + left +
                           ": staged-upload: an upload that a page began and no page holds any more: 14 bytes, 2 "
                           "hours old; a repair removes it\n");
  EXPECT_EQ(check.exit_status, 1);
  const auto repair = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.out, left + ": repaired: removed the upload a page left behind\n" + directory);
  EXPECT_FALSE(std::filesystem::exists(staging / "FileData.0000000000000001.part"));
  EXPECT_TRUE(std::filesystem::exists(staging / "FileData.0000000000000002.part"));
  EXPECT_TRUE(std::filesystem::exists(staging / "FileData.0000000000000003.part"));
  ::close(held);
}

TEST(CheckRepair, JsonGivesEachChangeAsAnObject) {
  test::Store store;
  lay_out(store, with({{"DobbyFile/g1", "f01\r\nf01\r\n"}, {"DobbyList/g1", "f01,g1,plain\r\nf09,g1,x\r\n"}}));
  const auto run = run_check(store.site(), {"--repair", "--json"});
  EXPECT_EQ(run.out,
            lines({R"({"repaired": {"path": "../zeldata/DobbyFile/g1", "text": "removed duplicate line 2 'f01'"}})",
                   R"({"kind": "detail-without-file", "path": "../zeldata/DobbyList/g1", "line": 2, "group": "g1", )"
                   R"("text": "the detail line 'f09,g1,x' names no file of the group 'g1'"})",
                   R"({"summary": {"groups": 1, "files": 1, "findings": 1}})"}));
  EXPECT_EQ(run.err, "dobby-check: 1 group, 1 pattern, 1 finding\n");
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(test::read_bytes(store.data() / "DobbyFile/g1"), "f01\r\n");
}

// What dobby-check writes to standard error when that is a terminal (a pseudo-terminal here).
std::string terminal_err(const std::filesystem::path& directory, const std::vector<std::string>& arguments) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return "<no pseudo-terminal>";
  const std::string slave_name = ::ptsname(master);
  std::vector<std::string> argv{ZEL_CHECK_PATH};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int slave = ::open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    const int null = ::open("/dev/null", O_RDWR);
    if (slave < 0 || null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    ::execv(ZEL_CHECK_PATH, args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::string err;
  char block[4096];
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  for (ssize_t got; (got = ::read(master, block, sizeof block)) > 0;) err.append(block, static_cast<std::size_t>(got));
  ::close(master);
  return err;
}

// On a terminal a progress line, groups done of groups found, rewritten in place and cleared
// before the summary; --quiet shows neither.
TEST(CheckSummary, ATerminalSeesProgressClearedAtTheEnd) {
  test::Store store;
  lay_out(store, base_store());
  EXPECT_EQ(terminal_err(store.site(), {}),
            "\rdobby-check: 0 of 1 groups\rdobby-check: 1 of 1 groups\r\x1b[K"
            "dobby-check: 1 group, 1 pattern, 0 findings\r\n");
  EXPECT_EQ(terminal_err(store.site(), {"--quiet"}), "");
}

// A group directory or a list that is a symbolic link stands for nothing: it is found as a
// link, never followed, whether it leads to the store's own files, elsewhere or nowhere.
TEST(CheckStore, LinksInTheStoresPlaceAreFoundAndNotFollowed) {
  test::Store store;
  lay_out(store, base_store());
  std::filesystem::rename(store.data() / "Dobby/g1", store.root() / "g1-patterns");
  std::filesystem::create_directory_symlink("../../g1-patterns", store.data() / "Dobby/g1");
  std::filesystem::rename(store.data() / "DobbyFile/g1", store.root() / "g1-files");
  std::filesystem::create_symlink("../../g1-files", store.data() / "DobbyFile/g1");
  const std::string not_followed = "; it is not followed, and a repair does not mend it\n";
  const std::string linked_findings =
      "../zeldata/Dobby/dobegrouplist:1: group-without-directory: the group 'g1' has no directory: "
      "'../zeldata/Dobby/g1' is not one\n"
      "../zeldata/Dobby/g1: symlink: a symbolic link where a group's directory would stand" +
      not_followed + "../zeldata/DobbyFile/g1: symlink: a symbolic link where the list stands" + not_followed;
  const auto linked = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(linked.out, linked_findings);
  EXPECT_EQ(linked.exit_status, 1);

  std::filesystem::remove(store.data() / "DobbyList/g1");
  std::filesystem::create_symlink("../nowhere", store.data() / "DobbyList/g1");
  const auto dangling = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(dangling.out,
            linked_findings + "../zeldata/DobbyList/g1: symlink: a symbolic link where the list stands" + not_followed);
  EXPECT_EQ(dangling.exit_status, 1);
}

// A list the store root's owner cannot write (a registration made as another user left it so) is
// not-writable, naming both owners; run as root, the store is given to another user first, as a
// site's store belongs to the web server's user.
TEST(CheckStore, AListTheStoreRootsOwnerCannotWriteIsFound) {
  test::Store store;
  lay_out(store, base_store());
  const std::string list = "../zeldata/DobbyFile/g1";
  std::string owner_words;
  if (::geteuid() == 0) {
    constexpr uid_t site_user = 65534;  // nobody, as the web server's user stands in for
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store.data())) {
      ASSERT_EQ(::lchown(entry.path().c_str(), site_user, site_user), 0) << entry.path();
    }
    ASSERT_EQ(::chown(store.data().c_str(), site_user, site_user), 0);
    ASSERT_EQ(::chown((store.data() / "DobbyFile/g1").c_str(), 0, 0), 0);  // as a registration by root leaves it
    ASSERT_EQ(::chmod((store.data() / "DobbyFile/g1").c_str(), 0644), 0);
    owner_words = "belongs to 'root' (uid 0), group 0, mode 0644";
  } else {
    ASSERT_EQ(::chmod((store.data() / "DobbyFile/g1").c_str(), 0444), 0);
    owner_words = "belongs to";
  }
  const auto found = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(found.exit_status, 1) << found.err;
  EXPECT_TRUE(found.out.starts_with(list + ": not-writable: the store root's owner ")) << found.out;
  EXPECT_NE(found.out.find(owner_words), std::string::npos) << found.out;
  EXPECT_EQ(std::count(found.out.begin(), found.out.end(), '\n'), 1) << found.out;
  ::chmod((store.data() / "DobbyFile/g1").c_str(), 0644);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((store.data() / "DobbyFile/g1").c_str(), 65534, 65534), 0);
  }
  EXPECT_EQ(run_check(store.site(), {"--quiet"}).out, "");
}

// Findings past the checker's memory budget go, sorted, to a scratch file and are merged back:
// the output is the same, line for line, as when no scratch file can be had and all stay held.
TEST(CheckMemory, FindingsBeyondTheBudgetComeBackInOrder) {
  test::Store store;
  std::string file_list, expected;
  for (int k = 0; k < 60000; ++k) {
    const std::string name = "f" + std::to_string(100000 + k);
    const std::string at = "../zeldata/DobbyFile/g1:" + std::to_string(k + 1);
    file_list += name + "\r\n";
    expected += at + ": pattern-missing: the file '" + name + "' of the group 'g1' has no pattern file\n" + at +
                ": file-without-detail: the file '" + name + "' of the group 'g1' has no detail line\n";
  }
  file_list += "f100001\n";
  expected +=
      "../zeldata/DobbyFile/g1:60001: lf-only: the line ends in LF without CR\n"
      "../zeldata/DobbyFile/g1:60001: duplicate: 'f100001' repeats line 2\n";
  lay_out(store, with({{"DobbyFile/g1", file_list},
                       {"DobbyList/g1", ""},
                       {"Dobby/g1/f01", "<absent>"},
                       {"Dobby/g1/zz", "pattern"}}));
  expected =
      "../zeldata/Dobby/g1/zz: pattern-not-listed: the pattern file 'zz' is not in the file list of the group "
      "'g1'\n" +
      expected;
  const auto spilled = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(spilled.exit_status, 1);
  EXPECT_TRUE(spilled.out == expected) << "the findings differ from the expected ones";
  ASSERT_EQ(::setenv("TMPDIR", (store.root() / "nowhere").c_str(), 1), 0);
  const auto held = run_check(store.site(), {"--quiet"});
  ::unsetenv("TMPDIR");
  EXPECT_TRUE(held.out == expected) << "the findings held in memory differ from the expected ones";
}

// A group whose lists outgrow what the checker holds at once is read in parts, each with its share
// of the names: a detail line and the files it may name (also names holding commas) fall in one
// part, so every rule between the lists holds as in one reading.
TEST(CheckMemory, AGroupReadInPartsIsJudgedAsAWhole) {
  test::Store store;
  constexpr int entries = 250000;  // about 6 MB of lists: two parts
  std::string file_list, detail_list, expected;
  for (int k = 0; k < entries; ++k) {
    const std::string name = "f" + std::to_string(1000000 + k);
    file_list += name + "\r\n";
    detail_list += name + ",g1,c\r\n";
    expected += "../zeldata/DobbyFile/g1:" + std::to_string(k + 1) + ": pattern-missing: the file '" + name +
                "' of the group 'g1' has no pattern file\n";
  }
  // Names with commas (bad ones) that detail lines name, one of them read from its second ",g1,";
  // a repeated entry; a detail line naming no file; an unlisted pattern file that one names.
  file_list += "x,y\r\na,g1,b\r\nf1000007\r\n";
  detail_list += "x,y,g1,c\r\na,g1,b,g1,c\r\nq,g1,c\r\np1,g1,c\r\n";
  const std::string at = "../zeldata/DobbyFile/g1:";
  expected += at + std::to_string(entries + 1) + ": bad-name: the file name 'x,y' holds a comma\n" + at +
              std::to_string(entries + 2) + ": bad-name: the file name 'a,g1,b' holds a comma\n" + at +
              std::to_string(entries + 3) + ": duplicate: 'f1000007' repeats line 8\n" +
              "../zeldata/DobbyList/g1:" + std::to_string(entries + 3) +
              ": detail-without-file: the detail line 'q,g1,c' names no file of the group 'g1'\n" +
              "../zeldata/DobbyList/g1:" + std::to_string(entries + 4) +
              ": detail-without-file: the detail line 'p1,g1,c' names no file of the group 'g1'\n";
  lay_out(store, with({{"DobbyFile/g1", file_list},
                       {"DobbyList/g1", detail_list},
                       {"Dobby/g1/f01", "<absent>"},
                       {"Dobby/g1/p1", "pattern"}}));
  expected =
      "../zeldata/Dobby/g1/p1: pattern-not-listed: the pattern file 'p1' is not in the file list of the group "
      "'g1'\n" +
      expected;
  const auto check = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_TRUE(check.out == expected) << "the findings differ from the expected ones: " << check.out.substr(0, 400)
                                     << " ... " << check.out.substr(check.out.size() - 600);
}

// A store of more group names than the checker holds at once is judged part by part, each part
// holding every name of its groups from the group list and the three directories: its findings and
// its repair are those of the same store read whole (as where no scratch file can be had), line for
// line and in the same order; on a terminal the progress line says which part it reads.
TEST(CheckMemory, AStoreOfManyGroupNamesIsJudgedPartByPartAsAWhole) {
  // Names past the budget in the group list (repeats) and in Dobby/ (regular files, no group).
  std::string group_list = "g1\r\ng2\r\ng1\r\nG5\r\nbad,name\r\n";
  for (int k = 0; k < 40000; ++k) group_list += "g3\r\n";
  const Layout layout = with({{"Dobby/dobegrouplist", group_list},
                              {"Dobby/G5", "<dir>"},
                              {"Dobby/g3", "<dir>"},
                              {"DobbyFile/g3", ""},
                              {"DobbyList/g3", ""},
                              {"Dobby/g4", "<dir>"},
                              {"DobbyFile/g4", "q1\n"},
                              {"DobbyFile/zz", "q1\r\n"}});
  test::Store parted, whole;
  for (const test::Store* store : {&parted, &whole}) {
    lay_out(*store, layout);
    for (int k = 0; k < 40000; ++k) test::write_bytes(store->data() / ("Dobby/x" + std::to_string(k)), "");
  }
  const auto as_a_whole = [&](const std::vector<std::string>& arguments) {
    EXPECT_EQ(::setenv("TMPDIR", (whole.root() / "nowhere").c_str(), 1), 0);
    auto run = run_check(whole.site(), arguments);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(run.err.rfind("dobby-check: no scratch file can be made in the temporary directory (", 0), 0) << run.err;
    return run;
  };

  const auto expected = as_a_whole({"--quiet"});
  EXPECT_EQ(expected.exit_status, 1);
  for (const char* finding :
       {"dobegrouplist:2: group-without-directory: the group 'g2' has no directory",
        "dobegrouplist:3: duplicate: 'g1' repeats line 1", "dobegrouplist:40005: duplicate: 'g3' repeats line 6",
        "dobegrouplist:5: bad-name: the group name 'bad,name' holds a comma", "Dobby/g4: group-not-listed",
        "DobbyFile/g4:1: lf-only", "DobbyFile/zz:1: pattern-missing"}) {
    EXPECT_NE(expected.out.find(finding), std::string::npos) << finding << " is not among the findings";
  }
  EXPECT_EQ(expected.out.find("g3: group-not-listed"), std::string::npos);
  const auto check = run_check(parted.site(), {"--quiet"});
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_TRUE(check.out == expected.out) << "the findings differ from the whole store's";
  const std::string progress = terminal_err(parted.site(), {});
  EXPECT_NE(progress.find(" groups, part 4,096 of 4,096\r"), std::string::npos) << progress.substr(0, 300);

  const auto repaired = as_a_whole({"--repair", "--quiet"});
  EXPECT_NE(repaired.out.find("DobbyFile/g4: repaired: made line 1 end in CR LF"), std::string::npos);
  const auto repair = run_check(parted.site(), {"--repair", "--quiet"});
  EXPECT_TRUE(repair.out == repaired.out) << "the repair differs from the whole store's";
  EXPECT_EQ(test::read_bytes(parted.data() / "Dobby/dobegrouplist"), "g1\r\ng2\r\nG5\r\nbad,name\r\ng3\r\n");
  EXPECT_EQ(test::read_bytes(whole.data() / "Dobby/dobegrouplist"), "g1\r\ng2\r\nG5\r\nbad,name\r\ng3\r\n");
}

// A repair of a list with very many lines to mend says each change in order, from a log that
// waits on a scratch file past a budget, and finds repeats more than one in 64 lines by a bit for
// each line: the same as where no scratch file can be had and everything is held.
TEST(CheckMemory, AListWithVeryManyRepeatsIsRepairedLineByLine) {
  std::string file_list = "f01\r\n", kept = "f01\r\n", said;
  for (int line = 2; line <= 120001; ++line) {
    const std::string name = "f" + std::to_string(1000000 + line / 2);  // each name on two lines
    file_list += name + "\r\n";
    if (line % 2 == 0) {
      kept += name + "\r\n";
    } else {
      said += "../zeldata/DobbyFile/g1: repaired: removed duplicate line " + std::to_string(line) + " '" + name + "'\n";
    }
  }
  test::Store logged, held;
  for (const test::Store* store : {&logged, &held}) lay_out(*store, with({{"DobbyFile/g1", file_list}}));
  const auto repair = run_check(logged.site(), {"--repair", "--quiet"});
  EXPECT_TRUE(repair.out.starts_with(said)) << repair.out.substr(0, 300);
  EXPECT_TRUE(test::read_bytes(logged.data() / "DobbyFile/g1") == kept);
  ASSERT_EQ(::setenv("TMPDIR", (held.root() / "nowhere").c_str(), 1), 0);
  const auto held_repair = run_check(held.site(), {"--repair", "--quiet"});
  ::unsetenv("TMPDIR");
  EXPECT_TRUE(held_repair.out == repair.out) << "the repair differs from the one held in memory";
  EXPECT_TRUE(test::read_bytes(held.data() / "DobbyFile/g1") == kept);
}

// A line holding a NUL byte stays; a repeat of it is a duplicate like any other, and goes.
TEST(CheckRepair, ALineHoldingANulByteStaysAndItsRepeatGoes) {
  test::Store store;
  lay_out(store, with({{"DobbyList/g1", "f01,g1,plain\r\nf0\0x\r\nf0\0x\r\n"s}}));
  const std::string nul = "nul-byte: the line holds a NUL byte\n";
  const std::string without = "detail-without-file: the detail line 'f0\\x00x' names no file of the group 'g1'\n";
  const auto check = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.out, "../zeldata/DobbyList/g1:2: " + nul + "../zeldata/DobbyList/g1:2: " + without +
                           "../zeldata/DobbyList/g1:3: " + nul +
                           "../zeldata/DobbyList/g1:3: duplicate: 'f0\\x00x' repeats line 2\n");
  const auto repair = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.out,
            "../zeldata/DobbyList/g1: repaired: removed duplicate line 3 'f0\\x00x'\n"
            "../zeldata/DobbyList/g1:2: " +
                nul + "../zeldata/DobbyList/g1:2: " + without);
  EXPECT_EQ(repair.exit_status, 1);
  EXPECT_EQ(test::read_bytes(store.data() / "DobbyList/g1"), "f01,g1,plain\r\nf0\0x\r\n"s);
}

// A line longer than any entry the command writes is a finding of its own, shown cut with its
// length and judged by no other rule; the repair leaves its list alone, whatever else it holds.
TEST(CheckLongLine, ALineLongerThanAnyEntryIsShownCutAndItsListLeftAlone) {
  test::Store store;
  const std::string file_list = "f01\r\nf01\n" + std::string(5000, 'a');
  const std::string detail_line = std::string(1000, 'f') + "," + std::string(255, 'g') + "," + std::string(281, 'c');
  lay_out(store, with({{"DobbyFile/g1", file_list}, {"DobbyList/g1", "f01,g1,plain\r\n" + detail_line + "\r\n"}}));
  const std::string cut = "; a repair leaves the list alone\n";
  const std::string findings =
      "../zeldata/DobbyFile/g1:2: lf-only: the line ends in LF without CR\n"
      "../zeldata/DobbyFile/g1:2: duplicate: 'f01' repeats line 1\n"
      "../zeldata/DobbyFile/g1:3: long-line: a line of 5,000 bytes, longer than any entry the command writes (at most "
      "1,023), which begins '" +
      std::string(64, 'a') + "'" + cut +
      "../zeldata/DobbyList/g1:2: long-line: a line of 1,538 bytes, longer than any entry the command writes (at "
      "most 1,535), which begins '" +
      std::string(64, 'f') + "'" + cut;
  const auto check = run_check(store.site(), {"--quiet"});
  EXPECT_EQ(check.out, findings);
  EXPECT_EQ(check.exit_status, 1);
  const Files before = snapshot(store.root());
  const auto repair = run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.out, findings);
  EXPECT_EQ(repair.exit_status, 1);
  EXPECT_EQ(snapshot(store.root()), before);
}

// --store DIR: every path begins with DIR exactly as given, with one '/' after it.
TEST(CheckStore, PathsBeginWithTheStoreAsGiven) {
  test::Store store;
  lay_out(store, with({{"DobbyFile/g1", "f01\r\nf01\r\n"}}));
  for (const auto& [arguments, path] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--store", "zeldata"}, "zeldata/DobbyFile/g1"},
           {{"--store=zeldata/"}, "zeldata/DobbyFile/g1"},
           {{"--store", "./zeldata"}, "./zeldata/DobbyFile/g1"},
           {{"--store", store.data().string()}, store.data().string() + "/DobbyFile/g1"}}) {
    const auto run = run_check(store.root(), arguments);
    EXPECT_EQ(run.out, path + ":2: duplicate: 'f01' repeats line 1\n") << arguments[0];
    EXPECT_EQ(run.exit_status, 1);
  }
}

// A store that is not there: one line saying which directory and where the store came from.
TEST(CheckStore, AMissingStoreOrDirectoryIsExitStatusTwo) {
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    const char* settings;   // ZEL_PATH.inf of the working directory, or nullptr for none
    const char* take_away;  // under the store; replaced by a file when it begins with '!'
    std::string err;        // with WD for the working directory
  } cases[] = {
      {"no store where the settings put it",
       {},
       "ZELDATA=/nowhere/\r\n",
       "",
       "dobby-check: no store directory '../nowhere' (the store '../nowhere/' comes from ZELDATA=/nowhere/ in "
       "./ZEL_PATH.inf and the default ZEL=/zel/; working directory 'WD')\n"},
      {"no store where the defaults put it",
       {},
       nullptr,
       "!",
       "dobby-check: no store directory '../zeldata' (the store '../zeldata/' comes from the defaults ZEL=/zel/ and "
       "ZELDATA=/zeldata/ (no ./ZEL_PATH.inf); working directory 'WD')\n"},
      {"no detail list directory",
       {"--store", "../zeldata"},
       nullptr,
       "DobbyList",
       "dobby-check: no directory '../zeldata/DobbyList' (given by --store)\n"},
      {"a file for the pattern directory",
       {"--store", "../zeldata"},
       nullptr,
       "!Dobby",
       "dobby-check: '../zeldata/Dobby' is not a directory (given by --store)\n"},
      {"no store named",
       {"--store", "../elsewhere"},
       nullptr,
       "",
       "dobby-check: no store directory '../elsewhere' (given by --store)\n"},
  };
  for (const auto& c : cases) {
    test::Store store;
    if (c.settings != nullptr) test::write_bytes(store.site() / "ZEL_PATH.inf", c.settings);
    std::string away = c.take_away;
    if (away == "!") {
      std::filesystem::remove_all(store.data());
    } else if (!away.empty()) {
      const bool as_file = away[0] == '!';
      if (as_file) away.erase(0, 1);
      std::filesystem::remove_all(store.data() / away);
      if (as_file) test::write_bytes(store.data() / away, "");
    }
    std::string err = c.err;
    if (const auto at = err.find("WD"); at != std::string::npos) err.replace(at, 2, store.site().string());
    const auto run = run_check(store.site(), c.arguments);
    EXPECT_EQ(run.err, err) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_EQ(run.exit_status, 2) << c.name;
    EXPECT_FALSE(std::filesystem::exists(store.site() / "TimeExec.dat")) << c.name;
  }
}

// --file-system judges each of the four directories where it stands: a staging directory on
// another mount than Dobby/ (here a tmpfs) is named with its own mount, and no registration could
// move from it, which is a finding of its own.
TEST(CheckFileSystem, EachDirectoryIsJudgedWhereItStands) {
  test::Store store;
  const test::TempDir elsewhere("/dev/shm");
  const std::string root = store.data().string();
  const auto one = run_check(store.site(), {"--store", root, "--file-system"});
  EXPECT_EQ(one.exit_status, 0) << one.out;
  EXPECT_EQ(one.out.find(root + ": Dobby/ DobbyFile/ DobbyList/ SetValueFile/: "), 0U) << one.out;
  EXPECT_EQ(std::count(one.out.begin(), one.out.end(), '\n'), 1) << one.out;

  std::filesystem::remove(store.data() / "SetValueFile");
  std::filesystem::create_directory_symlink(elsewhere.path(), store.data() / "SetValueFile");
  const auto two = run_check(store.site(), {"--store", root, "--file-system"});
  EXPECT_EQ(two.exit_status, 1);
  std::vector<std::string> lines;
  for (std::size_t at = 0, end = 0; (end = two.out.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(two.out.substr(at, end - at));
  }
  ASSERT_EQ(lines.size(), 3U) << two.out;
  EXPECT_TRUE(lines[0].starts_with(root + ": Dobby/ DobbyFile/ DobbyList/: ")) << lines[0];
  EXPECT_NE(lines[0].find(": local: "), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[1].starts_with(root + ": SetValueFile/: tmpfs ")) << lines[1];
  EXPECT_EQ(lines[2], root +
                          ": SetValueFile/ and Dobby/ stand on two mounts: no move between them is atomic, so "
                          "dobby-register refuses every registration here");
  // An option the mount and its file system both hold is said once.
  EXPECT_EQ(lines[0].find("rw,", lines[0].find("rw,") + 1), std::string::npos) << lines[0];
}

TEST(CheckCommandLine, UsageErrorsHelpAndVersion) {
  test::Store store;
  const struct {
    std::vector<std::string> arguments;
    int exit_status;
    std::string err;
  } errors[] = {
      {{"--frobnicate"}, 2, "dobby-check: unknown option '--frobnicate' (try 'dobby-check --help')\n"},
      {{"--store"}, 2, "dobby-check: --store needs a directory (try 'dobby-check --help')\n"},
      {{"zeldata"}, 2, "dobby-check: unexpected argument 'zeldata' (try 'dobby-check --help')\n"},
      {{"--store", "a", "--store", "b"}, 2, "dobby-check: --store is given twice (try 'dobby-check --help')\n"},
      {{"--help", "--json"}, 2, "dobby-check: --help takes nothing else (try 'dobby-check --help')\n"},
      {{"--file-system", "--repair"}, 2, "dobby-check: --file-system takes only --store (try 'dobby-check --help')\n"},
  };
  for (const auto& e : errors) {
    const auto run = run_check(store.site(), e.arguments);
    EXPECT_EQ(run.exit_status, e.exit_status) << e.arguments[0];
    EXPECT_EQ(run.err, e.err);
    EXPECT_EQ(run.out, "");
  }
  const auto help = run_check(store.site(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: dobby-check [--store DIR] [--json] [--repair] [--quiet]\n")) << help.out;
  EXPECT_TRUE(help.out.ends_with("Full documentation: man dobby-check\n")) << help.out;
  const auto version = run_check(store.site(), {"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_TRUE(version.out.starts_with("dobby-check (zel) ")) << version.out;
  EXPECT_EQ(snapshot(store.root()).size(), 6u) << "--help or --version touched the store";
}

// As dobby-register does: output that cannot be written is an error, not a silent success.
TEST(CheckCommandLine, HelpOrVersionThatCannotBeWrittenIsAnError) {
  test::Store store;
  for (const char* option : {"--help", "--version"}) {
    const test::Outcome run =
        test::run_together({{store.site(),
                             {"sh", "-c", std::string("exec \"$0\" ") + option + " >/dev/full", ZEL_CHECK_PATH},
                             "/bin/sh"}})[0];
    EXPECT_EQ(run.exit_status, 2) << option;
    EXPECT_EQ(run.err, "dobby-check: write error: No space left on device\n") << option;
  }
}

// Counts of a thousand and more are written with commas, on standard error only.
TEST(CheckSummary, ThousandsAreSeparatedByCommas) {
  test::Store store;
  std::string groups;
  for (int i = 0; i < 1200; ++i) {
    const std::string group = "g" + std::to_string(i);
    groups += group + "\r\n";
    std::filesystem::create_directory(store.data() / "Dobby" / group);
    test::write_bytes(store.data() / "DobbyFile" / group, "");
    test::write_bytes(store.data() / "DobbyList" / group, "");
  }
  test::write_bytes(store.data() / "Dobby" / "dobegrouplist", groups + "g0");
  const auto run = run_check(store.site(), {});
  EXPECT_EQ(run.err, "dobby-check: 1,200 groups, 0 patterns, 2 findings\n");
  EXPECT_EQ(run.out,
            "../zeldata/Dobby/dobegrouplist:1201: unended: the last line has no line end\n"
            "../zeldata/Dobby/dobegrouplist:1201: duplicate: 'g0' repeats line 1\n");
}

}  // namespace
}  // namespace zel
