// The file systems zel was tried on with two hosts at once, and what each did.
#include "check/file_system_trust.h"

#include <algorithm>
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
// The GlusterFS client's arguments that make reads under a list's lock see other hosts' writes.
constexpr std::array<std::string_view, 4> strict_gluster_arguments{"--attribute-timeout=0", "--entry-timeout=0",
                                                                   "--negative-timeout=0", "--direct-io-mode=enable"};
constexpr std::string_view strict_gluster =
    "its client runs with --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0 "
    "--direct-io-mode=enable (which the mount options do not show, and its arguments could not be read): with the "
    "defaults, reads under a list's lock miss other hosts' lines and lines are added twice";

// GlusterFS judged by its client's arguments, where they could be read.
TrustVerdict judge_gluster_client(std::string_view arguments) {
  std::string missing;
  for (const std::string_view wanted : strict_gluster_arguments) {
    bool found = false;
    for (std::size_t at = 0; at <= arguments.size() && !found;) {
      const std::size_t end = std::min(arguments.find(' ', at), arguments.size());
      found = arguments.substr(at, end - at) == wanted;
      at = end + 1;
    }
    if (!found) missing.append(missing.empty() ? "" : " ").append(wanted);
  }
  if (missing.empty()) {
    return {Trust::trusted,
            "GlusterFS whose client runs with --attribute-timeout=0 --entry-timeout=0 --negative-timeout=0 "
            "--direct-io-mode=enable (its arguments say so): locks exclusive between hosts, reads under them fresh, "
            "moves atomic"};
  }
  return {Trust::untrusted, "GlusterFS whose client runs without " + missing +
                                " (its arguments say so): reads under a list's lock miss other hosts' lines and lines "
                                "are added twice"};
}

constexpr std::array<Rule, 12> rules{{
    {"fuse.ceph-fuse", Trust::trusted, "CephFS through ceph-fuse: locks exclusive between hosts, moves atomic"},
    {"fuse.glusterfs", Trust::conditional, strict_gluster},
    {"fuse.sshfs", Trust::untrusted,
     "SFTP through sshfs: its locks are not exclusive between hosts, it has no no-replace rename, and a file's "
     "second name gets a new inode number, so dobby-register refuses to file there"},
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

TrustVerdict judge_file_system(const platform::MountFacts& facts, std::string_view client_arguments) {
  if (facts.remote) {
    return {Trust::unknown,
            "a network share through Windows' own client: zel relies on its byte-range locks (LockFileEx) being "
            "enforced by the server, on a move that never replaces and on flushes reaching the server's disk, and "
            "has not been tried on it"};
  }
  if (facts.type == "fuse.glusterfs" && !client_arguments.empty()) return judge_gluster_client(client_arguments);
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
