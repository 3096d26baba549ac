// The staged upload's finding, with its size and age.
#include "check/staged_upload.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "check/report.h"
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

void check_staged_upload(const DataDirs& dirs, Findings& findings) {
  const std::string path = dirs.set_value_file_dir + std::string(store::staged_name);
  const platform::FileStatus status = platform::file_status(path.c_str());
  if (status.kind == platform::FileKind::missing) return;
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::uint64_t size = status.kind == platform::FileKind::regular ? status.size : 0;
  findings.push_back({Kind::staged_upload, path, 0, std::nullopt, std::nullopt,
                      "an upload that no registration took: " + with_commas(size) +
                          (size == 1 ? " byte, " : " bytes, ") + age_in_words(now - status.modified) + " old"});
}

}  // namespace zel::check
