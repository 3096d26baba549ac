// A list whose repair was cut short is left to the next repair: an append neither reads nor
// writes it while its journal stands, so that nothing it holds by chance is taken for an entry.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/lists.h"

namespace zel {
namespace {

TEST(RepairJournal, AListWhoseRepairWasCutShortTakesNoAppend) {
  const test::TempDir dir;
  const auto list = dir.path() / "g1";
  // A repair cut short between cutting the list and writing it whole: "10" is no entry.
  test::write_bytes(list, "f1\r\ng10\r\n10\r\n");
  test::write_bytes(dir.path() / ("g1" + std::string(repair_journal_suffix)), "f1\r\nf1\r\ng10\r\n");
  for (const char* text : {"10", "f2"}) {
    errno = 0;
    EXPECT_FALSE(append_line_if_absent(list, text)) << text;
    EXPECT_EQ(errno, error_repair_interrupted) << text;
  }
  EXPECT_EQ(test::read_bytes(list), "f1\r\ng10\r\n10\r\n");
  EXPECT_EQ(error_text(error_repair_interrupted),
            "a repair of the list was cut short ('dobby-check --repair' finishes it)");

  std::filesystem::remove(dir.path() / ("g1" + std::string(repair_journal_suffix)));
  EXPECT_TRUE(append_line_if_absent(list, "f2"));
  EXPECT_EQ(test::read_bytes(list), "f1\r\ng10\r\n10\r\nf2\r\n");
}

}  // namespace
}  // namespace zel
