// The staged upload's finding, with its size and age.
#include "check/staged_upload.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "check/report.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "zel/store.h"

namespace zel::check {

std::string age_in_words(std::int64_t seconds) {
  struct Unit {
    const char* name;
    std::int64_t seconds;
  };
  static constexpr std::array<Unit, 4> units{{{"day", 86400}, {"hour", 3600}, {"minute", 60}, {"second", 1}}};
  seconds = std::max<std::int64_t>(seconds, 0);
  for (const Unit& unit : units) {
    const std::int64_t count = seconds / unit.seconds;
    if (count == 0 && unit.seconds > 1) continue;
    return std::to_string(count) + " " + unit.name + (count == 1 ? "" : "s");
  }
  return {};
}

namespace {

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string size_and_age(const platform::FileStatus& status) {
  const std::uint64_t size = status.kind == platform::FileKind::regular ? status.size : 0;
  return with_commas(size) + (size == 1 ? " byte, " : " bytes, ") + age_in_words(now_seconds() - status.modified) +
         " old";
}

// A page's own name for an upload under way: "FileData.<random>.part" (paths/staged_upload.cpp).
bool is_part_name(std::string_view name) {
  return name.size() > store::staged_name.size() + 6 && name.starts_with(store::staged_name) &&
         name[store::staged_name.size()] == '.' && name.ends_with(".part");
}

}  // namespace

bool upload_abandoned(int dir, const std::string& name) {
  const platform::FileStatus status = platform::examine_file_at(dir, name.c_str());
  if (status.kind != platform::FileKind::regular || now_seconds() - status.modified < abandoned_after_seconds) {
    return false;
  }
  const platform::FileDescriptor file(platform::open_unfollowed_at(dir, name.c_str(), platform::OpenMode::read));
  return file.valid() && platform::try_lock_exclusive(file.get()) == 0;
}

void check_staged_upload(const DataDirs& dirs, Findings& findings, std::vector<std::string>& abandoned) {
  const std::string path = dirs.set_value_file_dir + std::string(store::staged_name);
  const platform::FileStatus status = platform::examine_file_at(platform::working_directory, path.c_str());
  if (status.kind == platform::FileKind::regular) {
    findings.push_back({Kind::staged_upload, path, 0, std::nullopt, std::nullopt,
                        "an upload that no registration took: " + size_and_age(status)});
  } else if (status.kind != platform::FileKind::missing) {
    findings.push_back({Kind::not_regular, path, 0, std::nullopt, std::nullopt,
                        "what stands where uploads are staged is not a regular file: every upload fails until a "
                        "person removes it"});
  }
  std::vector<std::string> parts;
  platform::list_directory(dirs.set_value_file_dir.c_str(), [&](std::string_view name, platform::FileKind kind) {
    if (kind == platform::FileKind::regular && is_part_name(name))
      parts.push_back(dirs.set_value_file_dir + std::string(name));
  });
  std::sort(parts.begin(), parts.end());
  for (const std::string& part : parts) {
    if (!upload_abandoned(platform::working_directory, part)) continue;
    findings.push_back({Kind::staged_upload, part, 0, std::nullopt, std::nullopt,
                        "an upload that a page began and no page holds any more: " +
                            size_and_age(platform::examine_file_at(platform::working_directory, part.c_str())) +
                            "; a repair removes it"});
    abandoned.push_back(part);
  }
}

}  // namespace zel::check
