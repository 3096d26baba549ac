// Lines of Linux's mount table, read and judged: which file systems zel trusts for a shared store.
#include <gtest/gtest.h>

#include <string>

#include "check/file_system_trust.h"
#include "platform/mountinfo.h"
#include "platform/system_calls.h"

namespace zel {
namespace {

TEST(FileSystemTrust, EachMountTableLineIsReadAndJudged) {
  struct Case {
    const char* line;
    const char* type;
    const char* source;
    const char* mount_point;
    const char* options;
    const char* verdict;
  };
  const Case cases[] = {
      {"29 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda1 rw,errors=remount-ro", "ext4", "/dev/vda1", "/",
       "rw,relatime,rw,errors=remount-ro", "local"},
      {"61 57 0:45 / /srv/share rw,relatime - fuse.glusterfs 10.0.0.1:vol rw,user_id=0,group_id=0,allow_other",
       "fuse.glusterfs", "10.0.0.1:vol", "/srv/share", "rw,relatime,rw,user_id=0,group_id=0,allow_other",
       "trusted only if"},
      {"70 29 0:50 / /mnt/ceph rw,relatime shared:40 master:2 - fuse.ceph-fuse ceph-fuse rw,allow_other",
       "fuse.ceph-fuse", "ceph-fuse", "/mnt/ceph", "rw,relatime,rw,allow_other", "trusted"},
      {"71 29 0:51 / /mnt/sftp rw,nosuid,nodev - fuse.sshfs web@host:/srv rw,user_id=0", "fuse.sshfs", "web@host:/srv",
       "/mnt/sftp", "rw,nosuid,nodev,rw,user_id=0", "not trusted"},
      {"72 29 0:52 / /mnt/smb rw - fuse.smbnetfs smbnetfs rw", "fuse.smbnetfs", "smbnetfs", "/mnt/smb", "rw,rw",
       "not trusted"},
      {"73 29 0:53 / /run/user/0/gvfs rw - fuse.gvfsd-fuse gvfsd-fuse rw", "fuse.gvfsd-fuse", "gvfsd-fuse",
       "/run/user/0/gvfs", "rw,rw", "not trusted"},
      // Untried: kernel NFS and SMB clients, a FUSE file system of another kind.
      {"74 29 0:54 / /mnt/nfs rw - nfs4 srv:/export rw,vers=4.2,hard", "nfs4", "srv:/export", "/mnt/nfs",
       "rw,rw,vers=4.2,hard", "untried"},
      {"75 29 0:55 / /mnt/cifs rw - cifs //srv/share rw,vers=3.1.1", "cifs", "//srv/share", "/mnt/cifs",
       "rw,rw,vers=3.1.1", "untried"},
      {"76 29 0:56 / /mnt/x rw - fuse.rclone remote: rw", "fuse.rclone", "remote:", "/mnt/x", "rw,rw", "untried"},
      // Blanks in the mount point are written \040; a mount with no options of its file system.
      {"77 29 0:57 / /srv/web\\040data rw - tmpfs none", "tmpfs", "none", "/srv/web data", "rw", "local"},
  };
  for (const Case& c : cases) {
    platform::MountFacts facts;
    std::string device;
    ASSERT_TRUE(platform::parse_mountinfo_line(c.line, facts, device)) << c.line;
    EXPECT_EQ(facts.type, c.type) << c.line;
    EXPECT_EQ(facts.source, c.source) << c.line;
    EXPECT_EQ(facts.mount_point, c.mount_point) << c.line;
    EXPECT_EQ(facts.options, c.options) << c.line;
    const check::TrustVerdict verdict = check::judge_file_system(facts);
    EXPECT_EQ(check::trust_word(verdict.trust), std::string(c.verdict)) << c.line;
    EXPECT_FALSE(verdict.reason.empty()) << c.line;
  }
}

TEST(FileSystemTrust, WhatIsNoMountTableLineIsRefused) {
  const char* bad[] = {
      "",
      "29 1 252:1 / / rw,relatime",                     // no separator, no type
      "29 1 252:1 / / rw,relatime - ext4",              // no source
      "29 1 2521 / / rw,relatime - ext4 /dev/vda1 rw",  // no device number
  };
  for (const char* line : bad) {
    platform::MountFacts facts;
    std::string device;
    EXPECT_FALSE(platform::parse_mountinfo_line(line, facts, device)) << line;
  }
}

TEST(FileSystemTrust, AWindowsShareIsUntriedAndSaysWhatZelReliesOn) {
  platform::MountFacts facts;
  facts.type = "NTFS";
  facts.remote = true;
  const check::TrustVerdict verdict = check::judge_file_system(facts);
  EXPECT_EQ(verdict.trust, check::Trust::unknown);
  EXPECT_NE(verdict.reason.find("LockFileEx"), std::string::npos);
  facts.remote = false;
  EXPECT_EQ(check::judge_file_system(facts).trust, check::Trust::local);
}

}  // namespace
}  // namespace zel
