// Append-if-absent: the bytes it leaves, its refusals, its failures and its lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/fault_table.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/lists.h"

namespace zel {
namespace {

using test::read_bytes;
using test::write_bytes;

int writes = 0;

class AppendLine : public ::testing::Test {
 protected:
  void TearDown() override { platform::system_calls() = platform::real_system_calls(); }

  test::TempDir dir;
  std::filesystem::path list = dir.path() / "list";
};

struct Case {
  const char* name;
  const char* before;  // nullptr: no file
  std::string text;
  std::string after;
};

TEST_F(AppendLine, LeavesTheTextAsOneLine) {
  const std::string long_text(300, 'L');
  const Case cases[] = {
      {"creates a missing file", nullptr, "g1", "g1\r\n"},
      {"appends after the last line", "a\r\n", "g1", "a\r\ng1\r\n"},
      {"present: unchanged", "a\r\ng1\r\nb\r\n", "g1", "a\r\ng1\r\nb\r\n"},
      {"present with LF alone: unchanged", "g1\nb\n", "g1", "g1\nb\n"},
      {"present as the unended last line: unchanged", "a\r\ng1", "g1", "a\r\ng1"},
      {"an unended last line is ended first", "a", "g1", "a\r\ng1\r\n"},
      {"an unended line ending in CR is ended too", "a\r", "g1", "a\r\r\ng1\r\n"},
      {"case differs: appended", "G1\r\n", "g1", "G1\r\ng1\r\n"},
      {"trailing space differs: appended", "g1\r\n", "g1 ", "g1\r\ng1 \r\n"},
      {"a prefix is not the entry", "g10\r\n", "g1", "g10\r\ng1\r\n"},
      {"long text present: unchanged", "x\r\n", long_text, "x\r\n" + long_text + "\r\n"},
      {"empty text appended where no empty line is", "a\r\n", "", "a\r\n\r\n"},
      {"empty text present: unchanged", "a\r\n\r\nb\r\n", "", "a\r\n\r\nb\r\n"},
      {"empty text into an empty file", "", "", "\r\n"},
      {"a comment with commas stays whole", "", "f01,g1,a,b,", "f01,g1,a,b,\r\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(list);
    if (c.before != nullptr) write_bytes(list, c.before);
    EXPECT_TRUE(append_line_if_absent(list, c.text)) << c.name;
    EXPECT_EQ(read_bytes(list), c.after) << c.name;
    EXPECT_TRUE(append_line_if_absent(list, c.text)) << c.name << " (again)";
    EXPECT_EQ(read_bytes(list), c.after) << c.name << ": a second call must change nothing";
  }
}

TEST_F(AppendLine, NeverWritesALineEndInsideAText) {
  for (const char* text : {"a\nb", "a\rb", "ab\r", "\n"}) {
    write_bytes(list, "a\r\n");
    errno = 0;
    EXPECT_FALSE(append_line_if_absent(list, text));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(read_bytes(list), "a\r\n");
  }
}

TEST_F(AppendLine, ReportsWhatCannotBeWritten) {
  errno = 0;
  EXPECT_FALSE(append_line_if_absent(dir.path() / "no-such-dir" / "list", "g1"));
  EXPECT_EQ(errno, ENOENT);
  std::filesystem::create_directory(list);
  errno = 0;
  EXPECT_FALSE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(errno, EISDIR);
}

// A FIFO would block the open or the read; a device could be read without end. Neither list
// operation touches one, whether a reader holds the FIFO open or not.
TEST_F(AppendLine, NoRegularFileIsNeitherReadNorWritten) {
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  const auto device = dir.path() / "device";
  std::filesystem::create_symlink("/dev/zero", device);
  // The device is reached through a link, which an append never follows.
  const std::pair<std::filesystem::path, int> cases[] = {{fifo, error_not_regular_file}, {device, error_symbolic_link}};
  for (const auto& [path, error] : cases) {
    errno = 0;
    EXPECT_FALSE(append_line_if_absent(path, "g1")) << path;
    EXPECT_EQ(errno, error) << path;
    EXPECT_EQ(file_has_line(path, "g1"), -1) << path;
  }
  EXPECT_EQ(error_text(error_not_regular_file), "not a regular file");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_FALSE(append_line_if_absent(fifo, "g1"));
  EXPECT_EQ(errno, error_not_regular_file);
  EXPECT_EQ(file_has_line(fifo, "g1"), -1);
  ::close(reader);
}

// A line found is flushed too: the run that wrote it may not have lived to. A list this process
// may not write but that holds the line counts as holding it, once flushed.
TEST_F(AppendLine, ALineFoundIsFlushedBeforeTrue) {
  write_bytes(list, "g1\r\n");
  writes = 0;
  platform::system_calls().fsync = [](int fd) {
    ++writes;
    return platform::real_system_calls().fsync(fd);
  };
  EXPECT_TRUE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(writes, 1);
  platform::system_calls().fsync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(read_bytes(list), "g1\r\n");
}

TEST_F(AppendLine, AFailedWriteLeavesTheFileAsItWas) {
  write_bytes(list, "a\r\nb");
  // The first write gets two bytes out, then the disk is full.
  writes = 0;
  platform::system_calls().write = [](int fd, const void* data, std::size_t) -> ssize_t {
    if (writes++ == 0) return platform::real_system_calls().write(fd, data, 2);
    errno = ENOSPC;
    return -1;
  };
  errno = 0;
  EXPECT_FALSE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(read_bytes(list), "a\r\nb");
}

TEST_F(AppendLine, FailedLockOrFlushIsReported) {
  write_bytes(list, "a\r\n");
  platform::system_calls().flock = [](int, int) {
    errno = ENOLCK;
    return -1;
  };
  EXPECT_FALSE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(errno, ENOLCK);
  EXPECT_EQ(read_bytes(list), "a\r\n");

  platform::system_calls() = platform::real_system_calls();
  platform::system_calls().fsync = [](int) {
    errno = EIO;
    return -1;
  };
  EXPECT_FALSE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(read_bytes(list), "a\r\n");  // written, then cut back when its flush failed
}

// Two hosts creating one list at once on a share: the loser's create can be refused with EEXIST
// (no O_EXCL asked) while the winner's file is already there. The open is asked again and the line
// joins the other host's; a create refused for good fails after a bounded number of tries.
TEST_F(AppendLine, ACreateRefusedWithEexistIsAskedAgain) {
  static std::string raced;
  static int refusals = 0;
  static int opens = 0;
  raced = list.string();
  platform::system_calls().openat = [](int dirfd, const char* path, int flags, mode_t mode) {
    ++opens;
    if (path == raced && (flags & O_CREAT) != 0 && refusals != 0) {
      if (refusals > 0) --refusals;
      if (!std::filesystem::exists(raced)) write_bytes(raced, "other\r\n");  // the other host's
      errno = EEXIST;
      return -1;
    }
    return platform::real_system_calls().openat(dirfd, path, flags, mode);
  };
  refusals = 3;
  EXPECT_TRUE(append_line_if_absent(list, "g1"));
  EXPECT_EQ(read_bytes(list), "other\r\ng1\r\n");

  refusals = -1;  // for ever
  opens = 0;
  EXPECT_FALSE(append_line_if_absent(list, "g2"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_GT(opens, 2);  // more than the append and the read-only look that follows its failure
  EXPECT_LT(opens, 1000);
  EXPECT_EQ(read_bytes(list), "other\r\ng1\r\n");
}

// The two steps: the list is locked from its check to its append, with nothing written before
// the append; a refused hold writes nothing and keeps no lock; a missing list is made by the append.
TEST_F(AppendLine, AHeldListStaysLockedFromItsCheckToItsAppend) {
  const int directory = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  // Whether another open of `path` can take the lock now.
  const auto lock_free = [](const std::filesystem::path& path) {
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = other >= 0 && ::flock(other, LOCK_EX | LOCK_NB) == 0;
    if (other >= 0) ::close(other);
    return free;
  };
  write_bytes(list, "a\r\n");
  {
    HeldList held;
    ASSERT_TRUE(hold_list_at(directory, "list", "b", held));
    EXPECT_TRUE(held.stands());
    EXPECT_EQ(held.links(), 1);
    EXPECT_FALSE(lock_free(list));
    EXPECT_EQ(read_bytes(list), "a\r\n");
    EXPECT_TRUE(append_held_list(held));
    EXPECT_TRUE(lock_free(list));
  }
  EXPECT_EQ(read_bytes(list), "a\r\nb\r\n");

  const std::string utf16(
      "\xFF\xFE"
      "a\0\r\0\n\0",
      8);
  write_bytes(dir.path() / "utf16", utf16);
  HeldList refused;
  EXPECT_FALSE(hold_list_at(directory, "utf16", "b", refused));
  EXPECT_EQ(errno, error_utf16_list);
  EXPECT_EQ(read_bytes(dir.path() / "utf16"), utf16);
  EXPECT_TRUE(lock_free(dir.path() / "utf16"));

  HeldList missing;
  ASSERT_TRUE(hold_list_at(directory, "new", "c", missing));
  EXPECT_FALSE(missing.stands());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "new"));
  EXPECT_TRUE(append_held_list(missing));
  EXPECT_EQ(read_bytes(dir.path() / "new"), "c\r\n");
  ::close(directory);
}

TEST_F(AppendLine, ConcurrentAppendsAddEachTextOnce) {
  constexpr int writers = 12;
  constexpr int texts = 40;
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < texts; ++i) {
        EXPECT_TRUE(append_line_if_absent(list, "text" + std::to_string((i * 7 + w) % texts)));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string content = read_bytes(list);
  for (int i = 0; i < texts; ++i) {
    const std::string line = "text" + std::to_string(i) + "\r\n";
    const auto first = content.find(line);
    ASSERT_NE(first, std::string::npos) << line;
    EXPECT_EQ(content.find("\n" + line, first + 1), std::string::npos) << "twice: " << line;
  }
  EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), texts);
}

}  // namespace
}  // namespace zel
