// The data directory table, built from the settings file of the working directory.
#include <gtest/gtest.h>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/paths.h"

namespace zel {
namespace {

class DataDirsTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::ScopedWorkingDirectory cwd{dir.path()};
};

TEST_F(DataDirsTest, DefaultsLayOutElevenEntriesInOrder) {
  build_data_dirs();
  const DataDirs& d = data_dirs();
  EXPECT_EQ(d.style_file_dir, "../zeldata/StyleFile/");
  EXPECT_EQ(d.set_value_file_list_dir, "../zeldata/SetValueFileList/");
  EXPECT_EQ(d.machine_f_dir, "../zeldata/MachineF/");
  EXPECT_EQ(d.machine_list_file, "../zeldata/MachineList/MachineList");
  EXPECT_EQ(d.set_value_file_dir, "../zeldata/SetValueFile/");
  EXPECT_EQ(d.style_list_dir, "../zeldata/StyleList/");
  EXPECT_EQ(d.html_file_list, "../zeldata/HTMLFile.txt");
  EXPECT_EQ(d.dobby_dir, "../zeldata/Dobby/");
  EXPECT_EQ(d.dobby_list_dir, "../zeldata/DobbyList/");
  EXPECT_EQ(d.dobby_file_dir, "../zeldata/DobbyFile/");
  EXPECT_EQ(d.machine_dir, "../zeldata/Machine/");
}

TEST_F(DataDirsTest, BaseFollowsTheTwoRootSettings) {
  const std::pair<const char*, const char*> cases[] = {
      {"ZEL=/\n", "/zeldata/Dobby/"},
      {"ZEL=/a/b/\n", "../../zeldata/Dobby/"},
      {"ZEL=/a/b\n", "../zeldata/Dobby/"},
      {"ZEL=zel\n", "/zeldata/Dobby/"},
      {"ZEL=/zel/\nZELDATA=data/\n", "..data/Dobby/"},
      {"ZELDATA=/store/\nZEL=/a/b/c/\n", "../../../store/Dobby/"},
      {"ZEL=/zel/\nZEL=/a/b/\nZELDATA=/d/\nZELDATA=/e/\n", "../d/Dobby/"},
      {"\xEF\xBB\xBFZEL=/a/b/\r\n", "../../zeldata/Dobby/"},  // an editor's byte-order mark is skipped
  };
  for (const auto& [settings, dobby_dir] : cases) {
    test::write_bytes("ZEL_PATH.inf", settings);
    build_data_dirs();
    EXPECT_EQ(data_dirs().dobby_dir, dobby_dir) << settings;
  }
}

TEST_F(DataDirsTest, TableKeepsItsLastBuildUntilRebuilt) {
  test::write_bytes("ZEL_PATH.inf", "ZELDATA=/one/\n");
  build_data_dirs();
  test::write_bytes("ZEL_PATH.inf", "ZELDATA=/two/\n");
  EXPECT_EQ(data_dirs().set_value_file_dir, "../one/SetValueFile/");
  build_data_dirs();
  EXPECT_EQ(data_dirs().set_value_file_dir, "../two/SetValueFile/");
  // The relative data path is composed on its own and does not disturb the table.
  EXPECT_EQ(get_relative_data_path(), "../two/");
}

}  // namespace
}  // namespace zel
