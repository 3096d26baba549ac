// The group names held in memory, or dealt by their group's case key to the parts of a scratch file.
#include "check/group_names.h"

#include <cstring>

namespace zel::check {
namespace {

// How many names are held in memory before they go to a scratch file (the audit of one part holds
// about 600 bytes for each group it names), and how many parts they then go to: as many as the
// scratch file's buffers afford at their smallest (1 KiB each), so that a part of a store of
// 100,000,000 names holds some 25,000.
constexpr std::uint64_t held_budget = 32768;
constexpr std::uint64_t scratch_parts = 4096;

// A record: source, kind, NUL flag, line (8 bytes), the name's length (4 bytes), the name, the
// long name. In the machine's byte order: the records never leave the process.
constexpr std::size_t record_head = 3 + sizeof(std::uint64_t) + sizeof(std::uint32_t);

void put_record(std::string& out, const GroupName& name) {
  out += static_cast<char>(name.source);
  out += static_cast<char>(name.kind);
  out += name.nul_byte ? '\1' : '\0';
  char number[sizeof(std::uint64_t)];
  std::memcpy(number, &name.line, sizeof number);
  out.append(number, sizeof number);
  const auto length = static_cast<std::uint32_t>(name.name.size());
  char length_bytes[sizeof length];
  std::memcpy(length_bytes, &length, sizeof length);
  out.append(length_bytes, sizeof length);
  out.append(name.name).append(name.long_name);
}

GroupName get_record(std::string_view bytes) {
  GroupName name;
  name.source = static_cast<GroupName::Source>(bytes[0]);
  name.kind = static_cast<platform::FileKind>(bytes[1]);
  name.nul_byte = bytes[2] != '\0';
  std::memcpy(&name.line, bytes.data() + 3, sizeof name.line);
  std::uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 3 + sizeof name.line, sizeof length);
  bytes.remove_prefix(record_head);
  name.name = bytes.substr(0, length);
  name.long_name = bytes.substr(length);
  return name;
}

std::uint64_t part_of(std::string_view spelling, std::uint64_t parts) {
  return std::hash<std::string>{}(platform::name_case_key(spelling)) % parts;
}

// Each record of `held` (each after its length) to `visit`.
template <typename Visit>
void each_held(std::string_view held, Visit&& visit) {
  while (held.size() >= sizeof(std::uint32_t)) {
    std::uint32_t length = 0;
    std::memcpy(&length, held.data(), sizeof length);
    visit(held.substr(sizeof length, length));
    held.remove_prefix(sizeof length + length);
  }
}

}  // namespace

GroupNames::GroupNames() = default;
GroupNames::~GroupNames() = default;

bool GroupNames::add(const GroupName& name) {
  std::string& record = record_;
  record.clear();
  put_record(record, name);
  if (scratch_) return scratch_->add(part_of(name.spelling(), parts_), record);
  const auto length = static_cast<std::uint32_t>(record.size());
  char length_bytes[sizeof length];
  std::memcpy(length_bytes, &length, sizeof length);
  held_.append(length_bytes, sizeof length).append(record);
  if (++held_names_ <= held_budget || no_scratch_) return true;
  // Past the budget: what is held goes to the parts first, in its order, so that each part still
  // holds its names in the order they were added.
  auto scratch = std::make_unique<platform::ScratchPartitions>(scratch_parts);
  if (!scratch->valid()) {
    no_scratch_ = true;  // held whole instead
    return true;
  }
  bool dealt = true;
  each_held(held_, [&](std::string_view bytes) {
    dealt = dealt && scratch->add(part_of(get_record(bytes).spelling(), scratch_parts), bytes);
  });
  if (!dealt) return false;
  held_.clear();
  held_.shrink_to_fit();
  scratch_ = std::move(scratch);
  parts_ = scratch_parts;
  return true;
}

bool GroupNames::for_each(std::uint64_t part, const std::function<void(const GroupName&)>& visit) {
  if (!scratch_) {
    each_held(held_, [&](std::string_view bytes) { visit(get_record(bytes)); });
    return true;
  }
  return scratch_->for_each(part, [&](std::string_view bytes) { visit(get_record(bytes)); });
}

}  // namespace zel::check
