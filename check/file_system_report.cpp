// dobby-check --file-system: each of the store's directories judged where it stands.
#include "check/file_system_report.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/file_system_trust.h"
#include "check/run.h"
#include "platform/system_calls.h"
#include "program/manners.h"

namespace zel::check {
namespace {

// A mount and the store's directories it holds.
struct Held {
  platform::MountFacts facts;
  std::string directories;  // "Dobby/ DobbyFile/"
};

}  // namespace

int report_file_systems(const StoreLocation& location) {
  const DataDirs& dirs = location.dirs;
  const std::array<std::pair<std::string_view, const std::string*>, 4> directories{{
      {"Dobby/", &dirs.dobby_dir},
      {"DobbyFile/", &dirs.dobby_file_dir},
      {"DobbyList/", &dirs.dobby_list_dir},
      {"SetValueFile/", &dirs.set_value_file_dir},
  }};
  std::vector<Held> mounts;
  std::size_t dobby_mount = 0;
  std::size_t staging_mount = 0;
  for (const auto& [name, path] : directories) {
    platform::MountFacts facts;
    if (platform::file_system_of(path->c_str(), facts) != 0) {
      program::report("dobby-check", {"cannot tell the file system of '", *path, "': ", platform::error_text(errno)});
      return exit_trouble;
    }
    std::size_t at = 0;
    while (at < mounts.size() && !platform::same_mount(mounts[at].facts, facts)) ++at;
    if (at == mounts.size()) mounts.push_back({std::move(facts), {}});
    mounts[at].directories.append(mounts[at].directories.empty() ? "" : " ").append(name);
    if (path == &dirs.dobby_dir) dobby_mount = at;
    if (path == &dirs.set_value_file_dir) staging_mount = at;
  }
  bool trusted = true;
  for (const Held& held : mounts) {
    const platform::MountFacts& facts = held.facts;
    const TrustVerdict verdict = judge_file_system(facts, platform::client_arguments(facts));
    std::string line = location.root + ": " + held.directories + ": " + facts.type + " '" + facts.source + "' at '" +
                       facts.mount_point + "'";
    if (!facts.options.empty()) line += " (" + facts.options + ")";
    line += std::string(": ") + trust_word(verdict.trust) + ": " + verdict.reason + "\n";
    std::fputs(line.c_str(), stdout);
    trusted = trusted && (verdict.trust == Trust::local || verdict.trust == Trust::trusted);
  }
  if (dobby_mount != staging_mount) {
    std::fputs((location.root +
                ": SetValueFile/ and Dobby/ stand on two mounts: no move between them is atomic, so dobby-register "
                "refuses every registration here\n")
                   .c_str(),
               stdout);
    return exit_findings;
  }
  return trusted ? exit_clean : exit_findings;
}

}  // namespace zel::check
