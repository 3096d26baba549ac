// The bytes a registration leaves in a store, run as a process on every system the command is
// built for: the same store on Windows as on Linux, names of any byte, and the names Windows
// reserves.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "command/run.h"
#include "platform/system_calls.h"
#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"
#include "zel/store.h"

namespace zel {
namespace {

using test::read_bytes;
using test::run_command;
using test::Store;
using Files = std::map<std::string, std::string>;

#ifdef _WIN32
constexpr bool on_windows = true;
#else
constexpr bool on_windows = false;
#endif

std::vector<std::string> tokens(const std::string& file, const std::string& group, const std::string& comment) {
  return {"filename_arg=" + file, "group_arg=" + group, "pattern_arg=p1", "comment_arg=" + comment};
}

struct Step {
  std::string staged;  // staged before the run; "" for nothing
  std::vector<std::string> argv;
  std::string err;
};

// A sample store taken through first registrations, a comment with blanks and a comma, a
// re-registration with a new comment, and lists written before by other programs (a lone LF, an
// unended last line). This test runs unchanged on Linux and under Windows: both leave these bytes.
TEST(StoreBytes, ASampleStoreEndsByteForByteTheSameOnEverySystem) {
  const Store store;
  test::write_bytes(store.data() / "DobbyFile/g2", "f03\n");
  test::write_bytes(store.data() / "DobbyList/g2", "x,g2,y");
  const Step steps[] = {
      {std::string("PATTERN\x00\x01\r\n", 11), tokens("f01", "g1", "plain"), ""},
      {"second\n", tokens("f02", "g1", "with blanks, and a comma"), ""},
      {"", tokens("f01", "g1", "again"),
       "dobby-register: '../zeldata/Dobby/g1/f01' is filed already; nothing is staged\n"},
      {"third\r", tokens("f03", "g2", "c"), ""},
  };
  for (const Step& step : steps) {
    if (!step.staged.empty()) store.stage(step.staged);
    const auto run = run_command(store.site(), step.argv);
    EXPECT_EQ(run.exit_status, 1) << step.argv[0];
    EXPECT_EQ(run.out, "") << step.argv[0];
    EXPECT_EQ(run.err, step.err) << step.argv[0];
  }
  const Files expected{
      {"zel", "<dir>"},
      {"zel/TimeExec.dat", "0\r\n"},
      {"zeldata", "<dir>"},
      {"zeldata/Dobby", "<dir>"},
      {"zeldata/Dobby/dobegrouplist", "g1\r\ng2\r\n"},
      {"zeldata/Dobby/g1", "<dir>"},
      {"zeldata/Dobby/g1/f01", std::string("PATTERN\x00\x01\r\n", 11)},
      {"zeldata/Dobby/g1/f02", "second\n"},
      {"zeldata/Dobby/g2", "<dir>"},
      {"zeldata/Dobby/g2/f03", "third\r"},
      {"zeldata/DobbyFile", "<dir>"},
      {"zeldata/DobbyFile/g1", "f01\r\nf02\r\n"},
      {"zeldata/DobbyFile/g2", "f03\n"},
      {"zeldata/DobbyList", "<dir>"},
      {"zeldata/DobbyList/g1", "f01,g1,plain\r\nf02,g1,with blanks, and a comma\r\nf01,g1,again\r\n"},
      {"zeldata/DobbyList/g2", "x,g2,y\r\nf03,g2,c\r\n"},
      {"zeldata/SetValueFile", "<dir>"},
  };
  EXPECT_EQ(test::snapshot(store.root()), expected);
}

// Names and comments are bytes: on Windows, bytes of the active code page, which the files the
// site's other programs open are named in.
TEST(StoreBytes, NamesAndCommentsOfBytesFrom0x80To0xFFAreKeptByteForByte) {
  const Store store;
  const std::string file = "f\x80\x81\x9f\xa0\xc9\xe9\xff";
  const std::string group = "g\xe9\xfc";
  std::string comment;
  for (int byte = 0x80; byte <= 0xff; ++byte) comment += static_cast<char>(byte);
  store.stage("P");
  const auto run = run_command(store.site(), tokens(file, group, comment));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n");
  const std::string data = platform::path_bytes(store.data());
  const auto at = [&](const std::string& relative) { return platform::path_from_bytes(data + "/" + relative); };
  EXPECT_EQ(read_bytes(at("Dobby/dobegrouplist")), group + "\r\n");
  EXPECT_EQ(read_bytes(at("DobbyFile/" + group)), file + "\r\n");
  EXPECT_EQ(read_bytes(at("DobbyList/" + group)), file + "," + group + "," + comment + "\r\n");
  EXPECT_EQ(read_bytes(at("Dobby/" + group + "/" + file)), "P");
  EXPECT_FALSE(std::filesystem::exists(store.staged()));
}

struct Reserved {
  std::string name;
  std::string windows_reason;  // why Windows refuses it; "" when no system does
};

// Win32 drops a final dot or blank from a name, maps device names to devices in every directory
// (also with blanks before an extension, and the superscript digits of the code page) and forbids
// some characters, so on Windows such names are refused like a name with a separator.
// Elsewhere they are names like any other.
TEST(StoreBytes, NamesWindowsRewritesOrReservesAreRefusedThereOnly) {
  const std::string device = "is a device name on Windows";
  const std::string trailing = "ends in a dot or a blank, which Windows drops";
  const auto forbidden = [](char c) { return std::string("holds '") + c + "', which Windows forbids in names"; };
  const Reserved cases[] = {
      {"CON", device},
      {"con", device},
      {"Nul.txt", device},
      {"AUX", device},
      {"PRN.a.b", device},
      {"COM1", device},
      {"com9.log", device},
      {"LPT1", device},
      {"lpt9", device},
      {"g1.", trailing},
      {"g1 ", trailing},
      {"...", trailing},
      {"a<b", forbidden('<')},
      {"a>b", forbidden('>')},
      {"a:b", forbidden(':')},
      {"a\"b", forbidden('\"')},
      {"a|b", forbidden('|')},
      {"a?b", forbidden('?')},
      {"a*b", forbidden('*')},
      {"LPT10", ""},
      {"CONSOLE", ""},
      {"con_x", ""},
      {"x.con", ""},
      {"g.1", ""},
      {" g1", ""},
      // Windows' rule: the name before its first dot, trailing blanks dropped, names the device.
      {"CON .txt", device},
      {"nul .x", device},
      {"Aux  .a.b", device},
      {"CONIN$", device},
      {"conout$.log", device},
      {"COM0", device},
      {"lpt0.txt", device},
      // The superscript digits of code page 1252: 0xB9, 0xB2, 0xB3.
      {"COM\xb9", device},
      {"COM\xb2", device},
      {"com\xb3.x", device},
      {"LPT\xb9", device},
      {"LPT\xb2", device},
      {"LPT\xb3", device},
      {"COM\xbc", ""},  // a vulgar fraction, no digit
      // Control characters, which Windows forbids in names, refused as such.
      {"a\tb", "holds the control character U+0009, which Windows forbids in names"},
      {"a\x1f"
       "b",
       "holds the control character U+001F, which Windows forbids in names"},
      {"CONIN", ""},
      {" CON", ""},
      {"CON_.txt", ""},
  };
  for (const Reserved& r : cases) {
    for (const bool as_group : {true, false}) {
      const Store store;
      store.stage("P");
      const Files before = test::snapshot(store.root());
      const std::string what = as_group ? "group" : "file";
      const auto run = run_command(store.site(), as_group ? tokens("f01", r.name, "c") : tokens(r.name, "g1", "c"));
      EXPECT_EQ(run.exit_status, 1) << what << " " << r.name;
      const bool refused = on_windows && !r.windows_reason.empty();
      if (refused) {
        EXPECT_EQ(run.err, "dobby-register: refused: the " + what + " name '" + store::printable(r.name) + "' " +
                               r.windows_reason + "\n");
        Files expected = before;
        expected["zel/TimeExec.dat"] = "-1\r\n";
        EXPECT_EQ(test::snapshot(store.root()), expected) << what << " " << r.name;
      } else {
        EXPECT_EQ(run.err, "") << what << " " << r.name;
        EXPECT_EQ(read_bytes(store.site() / "TimeExec.dat"), "0\r\n") << what << " " << r.name;
        const std::string group = as_group ? r.name : "g1";
        EXPECT_EQ(read_bytes(store.data() / "DobbyFile" / group), (as_group ? "f01" : r.name) + "\r\n") << r.name;
      }
    }
  }
  // The group list's own name, in any case where names ignore case.
  const Store store;
  store.stage("P");
  const auto run = run_command(store.site(), tokens("f01", "DobeGroupList", "c"));
  EXPECT_EQ(run.err,
            on_windows ? "dobby-register: refused: the group name 'DobeGroupList' is the group list's own name\n" : "");
}

// The status file that cannot be written ends the run with the status the system's callers test
// for: 255 on Linux, -1 on Windows, whose exit codes are 32 bits.
TEST(StoreBytes, AStatusFileThatCannotBeWrittenEndsWithTheSystemsOwnStatus) {
  const Store store;
  store.stage("P");
  std::filesystem::create_directory(store.site() / "TimeExec.dat");
  const Files before = test::snapshot(store.root());
  const auto run = run_command(store.site(), tokens("f01", "g1", "c"));
  EXPECT_EQ(run.exit_status, on_windows ? -1 : 255);
  EXPECT_EQ(run.exit_status, exit_no_status);
  EXPECT_EQ(run.out, "open error");
  EXPECT_EQ(run.err, "dobby-register: cannot write 'TimeExec.dat': Is a directory\n");
  EXPECT_EQ(test::snapshot(store.root()), before);
}

// --help says what holds on the system it runs on: the status an unwritable status file ends with,
// and where the full documentation is (Windows has no man).
TEST(StoreBytes, HelpSaysTheSystemsOwnExitStatusAndWhereTheManualIs) {
  const Store store;
  const auto help = test::run_command_typed(store.site(), {"--help"});
  EXPECT_EQ(help.exit_status, 0);
  const std::string unwritable = on_windows ? "  -1  TimeExec.dat could not be" : "  255 TimeExec.dat could not be";
  EXPECT_NE(help.out.find(unwritable), std::string::npos) << help.out;
  EXPECT_TRUE(help.out.ends_with(on_windows ? "Full documentation: share\\doc\\zel\\dobby-register.txt in the package\n"
                                            : "Full documentation: man dobby-register\n"))
      << help.out;
  const auto check_help = test::run_check(store.site(), {"--help"});
  EXPECT_EQ(check_help.exit_status, 0);
  EXPECT_EQ(check_help.out.find("man "), on_windows ? std::string::npos : check_help.out.find("man dobby-check"))
      << check_help.out;
  EXPECT_NE(check_help.out.find(on_windows ? "share\\doc\\zel\\dobby-check.txt" : "man dobby-check"), std::string::npos)
      << check_help.out;
}

}  // namespace
}  // namespace zel
