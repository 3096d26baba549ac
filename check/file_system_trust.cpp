// The file systems zel was tried on with two hosts at once, and what each did.
#include "check/file_system_trust.h"

#include <array>
#include <string_view>

namespace zel::check {
namespace {

struct Rule {
  std::string_view type;  // as the mount table names it
  Trust trust;
  std::string_view reason;
};

constexpr std::string_view local_reason = "a file system of this host's own; runs on other hosts cannot reach it";
constexpr std::string_view strict_gluster =
    "its client runs with --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0 "
    "--direct-io-mode=enable (which the mount options do not show): with the defaults, reads under a list's lock "
    "miss other hosts' lines and lines are added twice";

constexpr std::array<Rule, 12> rules{{
    {"fuse.ceph-fuse", Trust::trusted, "CephFS through ceph-fuse: locks exclusive between hosts, moves atomic"},
    {"fuse.glusterfs", Trust::conditional, strict_gluster},
    {"fuse.sshfs", Trust::untrusted,
     "SFTP through sshfs: its locks are not exclusive between hosts and it has no no-replace rename; two hosts "
     "leave duplicate, lost and NUL-filled lines"},
    {"fuse.smbnetfs", Trust::untrusted,
     "SMB through smbnetfs: its locks are not exclusive between hosts and it refuses links, so no registration "
     "can file its pattern"},
    {"fuse.gvfsd-fuse", Trust::untrusted,
     "a share through gvfs: its locks hold only on one host, and over NFS its no-replace rename replaces"},
    {"ext4", Trust::local, local_reason},
    {"xfs", Trust::local, local_reason},
    {"btrfs", Trust::local, local_reason},
    {"tmpfs", Trust::local, local_reason},
    {"f2fs", Trust::local, local_reason},
    {"zfs", Trust::local, local_reason},
    {"ntfs", Trust::local, local_reason},
}};

}  // namespace

TrustVerdict judge_file_system(const platform::MountFacts& facts) {
  if (facts.remote) {
    return {Trust::unknown,
            "a network share through Windows' own client: zel relies on its byte-range locks (LockFileEx) being "
            "enforced by the server, on a move that never replaces and on flushes reaching the server's disk, and "
            "has not been tried on it"};
  }
  for (const Rule& rule : rules) {
    if (facts.type == rule.type) return {rule.trust, std::string(rule.reason)};
  }
  // Windows names its local file systems in capitals.
  if (facts.type == "NTFS" || facts.type == "ReFS") return {Trust::local, std::string(local_reason)};
  if (facts.type.starts_with("fuse")) {
    return {Trust::unknown, "a FUSE file system zel has not been tried on with two hosts"};
  }
  return {Trust::unknown, "a file system zel has not been tried on with two hosts"};
}

const char* trust_word(Trust trust) {
  switch (trust) {
    case Trust::local:
      return "local";
    case Trust::trusted:
      return "trusted";
    case Trust::conditional:
      return "trusted only if";
    case Trust::untrusted:
      return "not trusted";
    case Trust::unknown:
      break;
  }
  return "untried";
}

}  // namespace zel::check
