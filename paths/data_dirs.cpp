// The data directory table: the store's paths, laid out from the "ZEL=" and "ZELDATA=" settings.
#include <array>
#include <string>

#include "paths/settings_lookup.h"
#include "zel/paths.h"

namespace zel {
namespace {

// Built on first use: no code runs before main.
DataDirs& table() noexcept {
  static DataDirs dirs;
  return dirs;
}

}  // namespace

DataDirs make_data_dirs(std::string_view base) {
  auto entry = [base](std::string_view suffix) {
    std::string path;
    path.reserve(base.size() + suffix.size());
    path.append(base).append(suffix);
    return path;
  };
  return DataDirs{
      entry("StyleFile/"),    entry("SetValueFileList/"), entry("MachineF/"),    entry("MachineList/MachineList"),
      entry("SetValueFile/"), entry("StyleList/"),        entry("HTMLFile.txt"), entry("Dobby/"),
      entry("DobbyList/"),    entry("DobbyFile/"),        entry("Machine/"),
  };
}

std::string build_data_dirs() {
  // Both settings in one read of the file; each takes its first line as a reader would.
  std::array<detail::SettingLookup, 2> settings{{{"ZEL=", "/zel/"}, {"ZELDATA=", "/zeldata/"}}};
  std::string fault = detail::look_up_settings(settings);
  table() = make_data_dirs(climb_prefix(settings[0].value) + settings[1].value);
  return fault;
}

const DataDirs& data_dirs() noexcept { return table(); }

}  // namespace zel
