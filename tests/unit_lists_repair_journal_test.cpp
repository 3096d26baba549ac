// A list whose repair was cut short: the next append undoes that repair itself, under the list's
// lock, from the journal, so that the site goes on without a person; a journal that is no
// regular file is left for a repair, and the append adds nothing meanwhile.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/lists.h"

namespace zel {
namespace {

namespace fs = std::filesystem;

TEST(RepairJournal, AnAppendUndoesARepairCutShortFromItsJournal) {
  const test::TempDir dir;
  const auto list = dir.path() / "g1";
  const auto journal = dir.path() / ("g1" + std::string(repair_journal_suffix));
  // A repair cut short between cutting the list and writing it whole: "10" is no entry.
  test::write_bytes(list, "f1\r\ng10\r\n10\r\n");
  test::write_bytes(journal, "f1\r\nf1\r\ng10\r\n");
  EXPECT_TRUE(append_line_if_absent(list, "10"));
  EXPECT_EQ(test::read_bytes(list), "f1\r\nf1\r\ng10\r\n10\r\n") << "the list as before the repair, then the line";
  EXPECT_FALSE(fs::exists(fs::symlink_status(journal)));
  EXPECT_TRUE(append_line_if_absent(list, "f1"));
  EXPECT_EQ(test::read_bytes(list), "f1\r\nf1\r\ng10\r\n10\r\n");
}

TEST(RepairJournal, AJournalThatIsNoRegularFileTakesNoAppend) {
#ifdef _WIN32
  const bool kinds[] = {true};  // wine cannot make a symbolic link
#else
  const bool kinds[] = {true, false};
#endif
  for (const bool directory : kinds) {
    SCOPED_TRACE(directory ? "a directory" : "a symbolic link");
    const test::TempDir dir;
    const auto list = dir.path() / "g1";
    const auto journal = dir.path() / ("g1" + std::string(repair_journal_suffix));
    test::write_bytes(list, "f1\r\n");
    test::write_bytes(dir.path() / "elsewhere", "f9\r\n");
    if (directory) {
      fs::create_directory(journal);
    } else {
      fs::create_symlink("elsewhere", journal);
    }
    errno = 0;
    EXPECT_FALSE(append_line_if_absent(list, "f2"));
    EXPECT_EQ(errno, error_repair_interrupted);
    EXPECT_EQ(test::read_bytes(list), "f1\r\n");
    EXPECT_EQ(test::read_bytes(dir.path() / "elsewhere"), "f9\r\n");
  }
  EXPECT_EQ(error_text(error_repair_interrupted),
            "a repair of the list was cut short ('dobby-check --repair' settles it)");
}

}  // namespace
}  // namespace zel
