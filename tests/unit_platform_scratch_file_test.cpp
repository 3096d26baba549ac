// The seam's scratch file: written and read back by offset, it leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_descriptor.h"
#include "platform/scratch_partitions.h"
#include "platform/system_calls.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

// Makes `directory` the temporary directory of this process, as the system's variable names it.
void use_as_temporary(const std::filesystem::path& directory) {
#ifdef _WIN32
  ASSERT_EQ(::_putenv_s("TMP", directory.string().c_str()), 0);
#else
  ASSERT_EQ(::setenv("TMPDIR", directory.c_str(), 1), 0);
#endif
}

// The temporary directory this process began with, before a test made another its own.
const std::filesystem::path system_temporary = std::filesystem::temp_directory_path();

TEST(ScratchFile, WhatIsWrittenIsReadBackAndNothingStaysBehind) {
  const test::TempDir temporary;  // of its own, so that nobody else's files are counted
  use_as_temporary(temporary.path());
  {
    platform::FileDescriptor scratch(platform::open_scratch_file());
    ASSERT_TRUE(scratch.valid()) << platform::error_text(errno);
    const std::string first(100000, 'a');
    ASSERT_EQ(platform::write_all(scratch.get(), first.data(), first.size()), 0);
    ASSERT_EQ(platform::write_all(scratch.get(), "tail", 4), 0);
    char back[5] = {};
    EXPECT_EQ(platform::read_at(scratch.get(), back, 4, 100000), 4);
    EXPECT_STREQ(back, "tail");
    EXPECT_EQ(platform::read_at(scratch.get(), back, 4, 99998), 4);
    EXPECT_EQ(std::string(back, 4), "aata");
    ASSERT_EQ(scratch.close(), 0);
  }
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "the scratch file was left behind";
}

// Records dealt to partitions come back partition by partition, each in the order added, whether
// written out in chunks (many records, some empty or long) or still buffered.
TEST(ScratchPartitions, EachPartitionGivesBackItsRecordsInOrder) {
  use_as_temporary(system_temporary);
  const test::TempDir temporary;
  use_as_temporary(temporary.path());
  constexpr std::size_t count = 3;
  platform::ScratchPartitions partitions(count);
  ASSERT_TRUE(partitions.valid()) << platform::error_text(errno);
  std::vector<std::vector<std::string>> added(count);
  for (std::size_t k = 0; k < 200000; ++k) {
    const std::string record = k % 1000 == 0 ? std::string(5000, 'x') : k % 7 == 0 ? "" : std::to_string(k);
    ASSERT_TRUE(partitions.add(k * k % count, record));
    added[k * k % count].push_back(record);
  }
  for (std::size_t partition = 0; partition < count; ++partition) {
    std::vector<std::string> back;
    ASSERT_TRUE(partitions.for_each(partition, [&](std::string_view record) { back.emplace_back(record); }));
    EXPECT_TRUE(back == added[partition]) << "partition " << partition << " gave back other records";
  }
}

}  // namespace
}  // namespace zel
