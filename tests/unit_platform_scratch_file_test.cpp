// The seam's scratch file: written and read back by offset, it leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/file_descriptor.h"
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

}  // namespace
}  // namespace zel
