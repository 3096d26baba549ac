// Benchmark stores: the site's directory layout with list files of a chosen length.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace zel::bench {

// The group every benchmark registers into; it is the last line of the group list.
inline constexpr const char* bench_group = "g1";

// The i-th file name of a store ("f0000123abcd"); names from `count` on are never in its lists.
std::string file_name(std::size_t i);

// The detail line of the i-th file ("f0000123abcd,g1,some comment text here").
std::string detail_line(std::size_t i);

// Writes `lines` lines of CR LF list to `path`, line i being make(i). False (errno set) on failure.
bool write_list(const std::string& path, std::size_t lines, const std::function<std::string(std::size_t)>& make);

// Lays out a store under `root`: root/zel (the working directory, with ZEL_PATH.inf) and
// root/zeldata with Dobby/dobegrouplist of `groups` groups (bench_group last), and
// DobbyFile/g1 and DobbyList/g1 of `files` lines each. False on failure, with a message on stderr.
bool lay_out_store(const std::string& root, std::size_t groups, std::size_t files);

// Lays out a whole store as registrations leave it, for checking: root/zel and root/zeldata with
// `groups` groups g00000, g00001, ... in the group list, and `patterns` patterns dealt out evenly
// among them, each an empty file Dobby/<group>/<file> listed in DobbyFile/<group> and described by
// "<file>,<group>,some comment text here" in DobbyList/<group>. The patterns are empty because no
// check reads them, and on a tmpfs each byte would cost a page. False on failure, with a message.
bool lay_out_check_store(const std::string& root, std::size_t groups, std::size_t patterns);

}  // namespace zel::bench
