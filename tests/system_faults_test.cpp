// dobby-register as a process in a store with one thing wrong: what it reports, what it leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/processes.h"
#include "support/store.h"
#include "support/temp_dir.h"

namespace zel {
namespace {

using test::snapshot;
using test::Store;
using Files = std::map<std::string, std::string>;
namespace fs = std::filesystem;

constexpr const char* gone = "<gone>";
constexpr int nobody = 65534;

const std::string staged = "../zeldata/SetValueFile/FileData";
const std::string target = "../zeldata/Dobby/g1/f01";

// The entries a clean first registration of f01 in g1 changes, relative to the store's root.
Files registered(const Files& amend = {}) {
  Files files{{"zel/TimeExec.dat", "0\r\n"},          {"zeldata/Dobby/dobegrouplist", "g1\r\n"},
              {"zeldata/Dobby/g1", "<dir>"},          {"zeldata/Dobby/g1/f01", "P"},
              {"zeldata/DobbyFile/g1", "f01\r\n"},    {"zeldata/DobbyList/g1", "f01,g1,plain\r\n"},
              {"zeldata/SetValueFile/FileData", gone}};
  for (auto& [name, bytes] : amend) files[name] = bytes;
  return files;
}

// Large files, such as the one that fills a file system, shown by their size only.
Files shown(Files files) {
  for (auto& [name, bytes] : files) {
    if (bytes.size() > 8192) bytes = "<" + std::to_string(bytes.size()) + " bytes>";
  }
  return files;
}

Files apply(Files files, const Files& changes) {
  for (const auto& [name, bytes] : changes) {
    if (bytes == gone) {
      files.erase(name);
    } else {
      files[name] = bytes;
    }
  }
  return files;
}

struct Fault {
  const char* name;
  std::function<void(const Store&)> arrange;
  std::string err;             // standard error, exactly
  Files changes;               // every entry that differs afterwards; gone: removed
  bool as_other_user = false;  // root reads every file: the run must drop its rights to meet the fault
  int exit_status = 1;
  std::vector<std::string> through{};  // strace options that make the fault, for faults no file can
};

// Lets another user into the store: every directory open to all, the run as that user from a
// copy of the command at the store's root.
void open_up_for(int user, const Store& store, test::Launch& launch) {
  fs::permissions(store.root(), fs::perms::all);
  for (const auto& entry : fs::recursive_directory_iterator(store.root())) {
    if (entry.is_directory() && !entry.is_symlink()) fs::permissions(entry.path(), fs::perms::all);
  }
  test::run_as_user(user, store.root(), launch);
}

// Stages "P", makes the fault, registers f01 in g1 as the site does, and checks everything.
void check(const Fault& fault, const Store& store) {
  store.stage("P");
  fault.arrange(store);
  test::Launch launch{store.site(), {"filename_arg=f01", "group_arg=g1", "pattern_arg=p1", "comment_arg=plain"}};
  if (!fault.through.empty()) {
    // Typed form under strace; the leak check cannot run under a tracer.
    std::vector<std::string> argv{"strace", "-f", "-qq", "-o", "/dev/null"};
    argv.insert(argv.end(), fault.through.begin(), fault.through.end());
    argv.push_back(ZEL_COMMAND_PATH);
    argv.insert(argv.end(), launch.argv.begin(), launch.argv.end());
    launch = {store.site(), argv, "strace", {"ASAN_OPTIONS=detect_leaks=0"}};
  }
  if (fault.as_other_user && ::geteuid() == 0) open_up_for(nobody, store, launch);
  const Files before = snapshot(store.root());

  test::Outcome run = test::run_together({launch})[0];
  // strace's own notes ("strace: Requested path ... resolved into ...") are not the command's.
  for (auto at = run.err.find("strace: "); at != std::string::npos; at = run.err.find("strace: ")) {
    run.err.erase(at, run.err.find('\n', at) + 1 - at);
  }

  EXPECT_EQ(run.exit_status, fault.exit_status) << fault.name;
  EXPECT_EQ(run.out, "") << fault.name;
  std::string err = fault.err;
  if (const auto at = err.find("{site}"); at != std::string::npos) {
    err.replace(at, 6, fs::canonical(store.site()).string());
  }
  EXPECT_EQ(run.err, err) << fault.name;
  EXPECT_EQ(shown(snapshot(store.root())), shown(apply(before, fault.changes))) << fault.name;
}

// The refusal of a settings file that stands but cannot be read as settings.
std::string settings_refusal(const std::string& fault) {
  return "dobby-register: refused: the settings file './ZEL_PATH.inf' " + fault +
         "; its defaults would name another store\n";
}

// Where the default settings put the store, said when a store directory is missing.
const std::string default_origin =
    "the store '../zeldata/' comes from the defaults ZEL=/zel/ and ZELDATA=/zeldata/ (no ./ZEL_PATH.inf); "
    "working directory '{site}'";

std::string missing(const std::string& dir) {
  return "dobby-register: refused: the store directory '../zeldata/" + dir + "' is missing; " + default_origin + "\n";
}

// A registration that failed: the result is −1 and the pattern stays staged.
Files failed(const Files& amend) {
  Files files = registered(
      {{"zel/TimeExec.dat", "-1\r\n"}, {"zeldata/Dobby/g1/f01", gone}, {"zeldata/SetValueFile/FileData", "P"}});
  for (auto& [name, bytes] : amend) files[name] = bytes;
  return files;
}

const Files refused_run{{"zel/TimeExec.dat", "-1\r\n"}};

TEST(Faults, AMissingPieceIsRefusedAndAFailedStepEndsInMinusOne) {
  const Fault faults[] = {
      {"no store at all", [](const Store& s) { fs::remove_all(s.data()); }, missing("Dobby/"), refused_run},
      {"staging directory missing", [](const Store& s) { fs::remove_all(s.data() / "SetValueFile"); },
       missing("SetValueFile/"), refused_run},
      {"detail list directory missing", [](const Store& s) { fs::remove_all(s.data() / "DobbyList"); },
       missing("DobbyList/"), refused_run},
      {"file list directory is a file",
       [](const Store& s) {
         fs::remove_all(s.data() / "DobbyFile");
         test::write_bytes(s.data() / "DobbyFile", "");
       },
       "dobby-register: refused: the store directory '../zeldata/DobbyFile/' is not a directory; " + default_origin +
           "\n",
       refused_run},
      // Every list is checked before any is written: a refusal at one touches none of the others.
      {"file list path is a directory", [](const Store& s) { fs::create_directory(s.data() / "DobbyFile/g1"); },
       "dobby-register: refused: the file list '../zeldata/DobbyFile/g1' is not a regular file\n", refused_run},
      // A link in a list's place is refused before anything is written: it would lead a write out of the store.
      {"detail list path is a dangling link",
       [](const Store& s) { fs::create_symlink("nowhere/g1", s.data() / "DobbyList/g1"); },
       "dobby-register: refused: the detail list '../zeldata/DobbyList/g1' is a symbolic link\n", refused_run},
      // A list with a second name, which may lie outside the store: refused, as mail systems refuse
      // a hard-linked mailbox, before any list is written.
      {"group list hard-linked to a file outside the store",
       [](const Store& s) {
         test::write_bytes(s.root() / "outside", "");
         fs::create_hard_link(s.root() / "outside", s.data() / "Dobby/dobegrouplist");
       },
       "dobby-register: refused: the group list '../zeldata/Dobby/dobegrouplist' has 2 hard links; one of them may "
       "lie outside the store\n",
       refused_run},
      // A repair of a list cut short: the registration undoes it from the journal itself and goes
      // on; a journal that is no regular file only a repair may remove, and nothing is written.
      {"detail list's repair cut short",
       [](const Store& s) {
         test::write_bytes(s.data() / "DobbyList/g1", "f00,g1,o");
         test::write_bytes(s.data() / "DobbyList/g1,repair", "f00,g1,old\r\n");
       },
       "",
       registered({{"zeldata/DobbyList/g1", "f00,g1,old\r\nf01,g1,plain\r\n"}, {"zeldata/DobbyList/g1,repair", gone}})},
      {"file list's repair journal is a directory",
       [](const Store& s) { fs::create_directory(s.data() / "DobbyFile/g1,repair"); },
       "dobby-register: refused: the repair journal '../zeldata/DobbyFile/g1,repair' of the file list is not a "
       "regular file; 'dobby-check --repair' removes it\n",
       refused_run},
      // Neither may block the run or feed it without end.
      {"group list is a FIFO",
       [](const Store& s) { ASSERT_EQ(::mkfifo((s.data() / "Dobby/dobegrouplist").c_str(), 0666), 0); },
       "dobby-register: refused: the group list '../zeldata/Dobby/dobegrouplist' is not a regular file\n", refused_run},
      {"file list links to an endless device",
       [](const Store& s) { fs::create_symlink("/dev/zero", s.data() / "DobbyFile/g1"); },
       "dobby-register: refused: the file list '../zeldata/DobbyFile/g1' is a symbolic link\n", refused_run},
      // A settings file that stands but cannot be read is no "no settings": its defaults would
      // name a store (here the one that stands) that the file may not mean.
      {"settings file is a directory", [](const Store& s) { fs::create_directory(s.site() / "ZEL_PATH.inf"); },
       settings_refusal("is not a regular file"), refused_run},
      {"settings file is a FIFO",
       [](const Store& s) { ASSERT_EQ(::mkfifo((s.site() / "ZEL_PATH.inf").c_str(), 0666), 0); },
       settings_refusal("is not a regular file"), refused_run},
      {"settings file links to an endless device",
       [](const Store& s) { fs::create_symlink("/dev/zero", s.site() / "ZEL_PATH.inf"); },
       settings_refusal("is not a regular file"), refused_run},
      {"settings file unreadable",
       [](const Store& s) {
         test::write_bytes(s.site() / "ZEL_PATH.inf", "ZELDATA=/elsewhere/\r\n");
         fs::permissions(s.site() / "ZEL_PATH.inf", fs::perms::none);
       },
       settings_refusal("cannot be read: Permission denied"), refused_run, true},
  };
  for (const Fault& fault : faults) {
    const Store store;  // each case in a fresh store
    check(fault, store);
  }
}

// The status file failing only at the end, which strace arranges: the registration stands, the
// run ends with 255, and the file keeps "1" whether it cannot be opened or cannot be written.
TEST(StatusFileFaults, AResultThatCannotBeWrittenEndsWith255) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  for (const bool open_fails : {true, false}) {
    const Store store;
    // The second open of the status file, or the second write to it, fails.
    const std::string call = open_fails ? "openat" : "write";
    const std::vector<std::string> through{
        "-P", "TimeExec.dat",
        "-e", "trace=" + call,
        "-e", "inject=" + call + (open_fails ? ":error=EACCES" : ":error=ENOSPC") + ":when=2"};
    // strace finds the status file by its path, so it stands there already, from an earlier run.
    test::write_bytes(store.site() / "TimeExec.dat", "0\r\n");
    check({open_fails ? "cannot open at the end" : "cannot write at the end", [](const Store&) {},
           open_fails ? "dobby-register: cannot write 'TimeExec.dat': Permission denied\n"
                      : "dobby-register: cannot write 'TimeExec.dat': No space left on device\n",
           registered({{"zel/TimeExec.dat", "1\r\n"}}), false, 255, through},
          store);
  }
}

// A share that refuses the no-replace rename and the link, as strace makes it: the run ends −1,
// names the lines it leaves without a pattern, and the pattern stays staged.
TEST(ShareFaults, AShareThatCannotMoveWithoutReplacingEndsInMinusOne) {
  if (!test::strace_can_trace()) ZEL_SKIP_OR_FAIL_IN_CI("strace is not installed or may not trace here");
  const Store store;
  const std::vector<std::string> through{"-e", "trace=renameat2,link,linkat",   "-e", "inject=renameat2:error=EINVAL",
                                         "-e", "inject=link,linkat:error=EPERM"};
  check({"link refused", [](const Store&) {},
         "dobby-register: cannot move '" + staged + "' to '" + target +
             "': this file system cannot move a file without replacing one; nothing is filed, and these lines stay "
             "without their pattern: 'g1' in '../zeldata/Dobby/dobegrouplist', 'f01' in '../zeldata/DobbyFile/g1', "
             "'f01,g1,plain' in '../zeldata/DobbyList/g1'\n",
         failed({}), false, 1, through},
        store);
}

// A store on a file system of its own, mounted over the data directory: a small tmpfs, or ext4 or
// xfs made in an image file and mounted through a loop device, as a disk would be.
class FileSystemFaults : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // In a mount namespace of its own the mount ends with this process, whatever happens.
    static const bool private_mounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    (void)private_mounts;
    if (const std::string reason = mount_store(); !reason.empty()) {
      // A disk named by scripts/check-disks, which installs its tools, must be there.
      if (GetParam() != "tmpfs") FAIL() << reason;
      ZEL_SKIP_OR_FAIL_IN_CI(reason);
    }
    mounted = true;
    for (const char* dir : {"Dobby", "DobbyFile", "DobbyList", "SetValueFile"})
      fs::create_directory(store.data() / dir);
  }
  void TearDown() override {
    if (mounted) ::umount2(store.data().c_str(), MNT_DETACH);
  }

  // Mounts the parameter's file system over the data directory; why it cannot, or "".
  std::string mount_store() const {
    const std::string& type = GetParam();
    if (type == "tmpfs") {
      if (::mount("zel-test", store.data().c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0) return "";
      return "cannot mount a tmpfs here (" + std::string(std::strerror(errno)) + "); needs root or CAP_SYS_ADMIN";
    }
    const std::string image = (images.path() / (type + ".img")).string();
    std::vector<std::string> make{"mkfs.ext4", "-q", "-F", "-b", "4096", "-m", "0", image};
    std::vector<std::string> environment;
    std::uintmax_t size = 16 << 20;
    if (type == "xfs") {
      make = {"mkfs.xfs", "-q", "-f", image};
      // Below 300 MiB mkfs.xfs makes a file system only for a test run, which it is told so.
      environment = {"TEST_DIR=" + images.path().string(), "TEST_DEV=" + image, "QA_CHECK_FS=1"};
      size = 64 << 20;
    }
    test::write_bytes(image, "");
    fs::resize_file(image, size);
    if (test::run_together({{images.path(), make, make[0], environment}})[0].exit_status != 0) {
      return "cannot make an " + type + " file system with " + make[0];
    }
    const test::Outcome mount =
        test::run_together({{images.path(), {"mount", "-o", "loop", image, store.data().string()}, "mount"}})[0];
    if (mount.exit_status != 0) return "cannot mount an " + type + " image through a loop device: " + mount.err;
    return "";
  }

  void remount_read_only() const {
    ASSERT_EQ(::mount(nullptr, store.data().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
  }

  // Fills the file system with one file of zeros until no block is left: large writes while they
  // fit whole, then single blocks (or what is left of one).
  void fill_up() const {
    const int fd = ::open((store.data() / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string zeros(1 << 20, '\0');
    while (::write(fd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size())) {
    }
    while (::write(fd, zeros.data(), 4096) > 0) {
    }
    ::close(fd);
  }

  void check(const Fault& fault) const { zel::check(fault, store); }

  Store store;
  test::TempDir images;
  bool mounted = false;
};

// tmpfs always; the disk file system that scripts/check-disks names, ext4 or xfs, as well.
std::vector<std::string> file_systems() {
  std::vector<std::string> types{"tmpfs"};
  if (const char* disk = std::getenv("ZEL_TEST_FILE_SYSTEM"); disk != nullptr) types.emplace_back(disk);
  return types;
}

std::string file_system_name(const ::testing::TestParamInfo<std::string>& type) { return type.param; }

INSTANTIATE_TEST_SUITE_P(FileSystems, FileSystemFaults, ::testing::ValuesIn(file_systems()), file_system_name);

TEST_P(FileSystemFaults, AReadOnlyStoreChangesNothing) {
  check({"read-only, first registration", [this](const Store&) { remount_read_only(); },
         "dobby-register: cannot add 'g1' to '../zeldata/Dobby/dobegrouplist': Read-only file system\n"
         "dobby-register: cannot add 'f01' to '../zeldata/DobbyFile/g1': Read-only file system\n"
         "dobby-register: cannot add 'f01,g1,plain' to '../zeldata/DobbyList/g1': Read-only file system\n"
         "dobby-register: cannot create directory '../zeldata/Dobby/g1': Read-only file system\n",
         refused_run});
}

TEST_P(FileSystemFaults, OnAReadOnlyStoreOnlyTheMoveFails) {
  check({"read-only, lines and group present",
         [this](const Store& s) {
           test::write_bytes(s.data() / "Dobby/dobegrouplist", "g1\r\n");
           test::write_bytes(s.data() / "DobbyFile/g1", "f01\r\n");
           test::write_bytes(s.data() / "DobbyList/g1", "f01,g1,plain\r\n");
           fs::create_directory(s.data() / "Dobby/g1");
           remount_read_only();
         },
         "dobby-register: cannot move '" + staged + "' to '" + target + "': Read-only file system\n", refused_run});
}

const std::string no_room_for_lines =
    "dobby-register: cannot add 'g1' to '../zeldata/Dobby/dobegrouplist': No space left on device\n"
    "dobby-register: cannot add 'f01' to '../zeldata/DobbyFile/g1': No space left on device\n"
    "dobby-register: cannot add 'f01,g1,plain' to '../zeldata/DobbyList/g1': No space left on device\n";
const std::string no_room_for_directory =
    "dobby-register: cannot create directory '../zeldata/Dobby/g1': No space left on device\n";

TEST_P(FileSystemFaults, AFullStoreKeepsNoPartOfALine) {
  // Each failed append leaves the list it created empty (xfs has no room to create it at all),
  // never holding part of an entry; the pattern is not filed without its lines. A directory needs
  // no block of its own on tmpfs, and one on a disk, so that a full disk fails it too.
  const bool disk = GetParam() != "tmpfs";
  const std::string created = GetParam() == "xfs" ? gone : "";
  Files changes = failed(
      {{"zeldata/Dobby/dobegrouplist", created}, {"zeldata/DobbyFile/g1", created}, {"zeldata/DobbyList/g1", created}});
  if (disk) changes["zeldata/Dobby/g1"] = gone;
  check(
      {"full", [this](const Store&) { fill_up(); }, no_room_for_lines + (disk ? no_room_for_directory : ""), changes});
}

TEST_P(FileSystemFaults, AFullStoreLeavesExistingListsAsTheyWere) {
  const bool disk = GetParam() != "tmpfs";
  Files changes{{"zel/TimeExec.dat", "-1\r\n"}};
  if (!disk) changes["zeldata/Dobby/g1"] = "<dir>";
  check({"full, lists present",
         [this](const Store& s) {
           // Each list fills its last block exactly, so any append needs a new one.
           test::write_bytes(s.data() / "Dobby/dobegrouplist", std::string(4094, 'g') + "\r\n");
           test::write_bytes(s.data() / "DobbyFile/g1", std::string(4096, 'f'));  // unended: would be ended
           test::write_bytes(s.data() / "DobbyList/g1", std::string(4094, 'd') + "\r\n");
           fill_up();
         },
         no_room_for_lines + (disk ? no_room_for_directory : ""), changes});
}

}  // namespace
}  // namespace zel
