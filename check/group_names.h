// The names the store's groups stand under, from the group list and the three directories of
// groups, dealt by the group they name to parts that are judged one at a time: what keeps the
// check's memory bounded however many groups, or group-list lines, a store holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/scratch_partitions.h"
#include "platform/system_calls.h"

namespace zel::check {

// One name of a group where it was met.
struct GroupName {
  enum class Source : char { group_list, dobby, dobby_file, dobby_list };
  Source source = Source::group_list;
  std::uint64_t line = 0;                                 // the group list's line
  bool nul_byte = false;                                  // the group list's line holds a NUL byte
  platform::FileKind kind = platform::FileKind::missing;  // what stands in a directory of groups
  std::string_view name;                                  // as met
  std::string_view long_name;  // the long name of which `name` is Windows' short name; else empty

  // The spelling that tells which group the name is of: its long name, where it has one.
  [[nodiscard]] std::string_view spelling() const { return long_name.empty() ? name : long_name; }
};

// The names, every one of a group in one part, which holds them in the order they were added. A
// store's first names are held in memory; past a budget (some 30,000 names) they go to the parts
// of a scratch file (platform::ScratchPartitions), so that judging one part needs a few-thousandth
// of the memory that holding them all would.
class GroupNames {
 public:
  GroupNames();
  GroupNames(const GroupNames&) = delete;
  GroupNames& operator=(const GroupNames&) = delete;
  ~GroupNames();

  // Adds `name` to the part of the group it names: by the case key (platform::name_case_key) of
  // its long name, or of the name itself. False with errno when the scratch file cannot be written.
  bool add(const GroupName& name);

  // How many parts the names are in: 1 while they are held in memory (also, past the budget, when
  // no scratch file could be had).
  [[nodiscard]] std::uint64_t parts() const { return parts_; }

  // Gives each name of part `part`, in the order added (valid only during the call). False with
  // errno when the scratch file cannot be read.
  bool for_each(std::uint64_t part, const std::function<void(const GroupName&)>& visit);

 private:
  std::uint64_t parts_ = 1;
  bool no_scratch_ = false;  // none could be had: all are held
  std::string held_;         // records, each after its 4-byte length, while parts_ is 1
  std::uint64_t held_names_ = 0;
  std::string record_;  // the record being added
  std::unique_ptr<platform::ScratchPartitions> scratch_;
};

}  // namespace zel::check
