// One repair settles a store: a mend that makes another possible is followed by it in the same
// run, so that a second repair changes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/file_bytes.h"
#include "support/run_command.h"
#include "support/store.h"

namespace zel {
namespace {

TEST(RepairSettles, AGroupWhoseFileListAndGroupListAreMissingIsMendedInOneRun) {
  const test::Store store;
  std::filesystem::create_directory(store.data() / "Dobby/g1");
  test::write_bytes(store.data() / "Dobby/g1/f1", "p");
  test::write_bytes(store.data() / "DobbyList/g1", "f1,g1,c\r\n");
  const auto repair = test::run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(repair.out,
            "../zeldata/DobbyFile/g1: repaired: added file 'f1'\n"
            "../zeldata/Dobby/dobegrouplist: repaired: added group 'g1'\n");
  EXPECT_EQ(repair.exit_status, 0);
  EXPECT_EQ(test::read_bytes(store.data() / "Dobby/dobegrouplist"), "g1\r\n");
  EXPECT_EQ(test::read_bytes(store.data() / "DobbyFile/g1"), "f1\r\n");
  const auto again = test::run_check(store.site(), {"--repair", "--quiet"});
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.exit_status, 0);
}

}  // namespace
}  // namespace zel
