// Site paths: the settings readers, the info file, the climb prefix and the data directory table.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "zel/lists.h"  // the line rule and the byte-order mark (utf8_byte_order_mark), which the readers keep

namespace zel {

// The settings file and the info file, both in the working directory.
inline constexpr const char* settings_file_path = "./ZEL_PATH.inf";
inline constexpr const char* info_file_path = "./peluinfo.txt";

// The longest settings or info line read, in bytes. A longer line is no key line, and no reader
// holds more than this in memory, whatever the file holds.
inline constexpr std::size_t max_settings_line = 4096;

// Each reader opens the settings file afresh, skips a byte-order mark at its start, finds the
// first line that begins with its key (case-sensitive, "=" included) and returns the rest of that
// line without its line end (LF or CR LF), or the default when the file or the key is missing.
// Opening it never blocks, whatever stands there (a FIFO, a device). A file that begins with a
// UTF-16 byte-order mark (FF FE or FE FF, as Notepad's "Unicode" and PowerShell 5 save text) is
// read as UTF-16 of that byte order, its values given in the encoding of the system's names
// (UTF-8; on Windows the active code page, character for character). Nothing is reported; no
// reader fails: settings_file_fault() says when the file cannot be read as settings, which a
// program must not take for no settings.
std::string get_zel_root();              // "ZEL=", default "/zel/"
std::string get_data_root();             // "ZELDATA=", default "/zeldata/"
std::string get_qrd_dir();               // "QRDDIR=", default "./"
std::string get_main_dir();              // "MAINDIR=", default "/mpx/mp001/cgi-bin/"
std::string get_loom_dir();              // "LOOMDIR=", default "/cgi-bin/"
std::string get_style_manager_page();    // "MENUDIR=" (default "/") + "StyleManger.htm"
std::string get_pattern_manager_page();  // "MENUDIR=" (default "/") + "PatternManager.htm"

// Why the settings file cannot be read as settings, or "" when it can, or when nothing stands at
// its path: something stands there that is not a regular file ("is not a regular file": a
// directory, a FIFO, a device), it cannot be opened or read ("cannot be read: Permission denied"),
// or it is UTF-16 that ends in half a character, is over 1 MiB, or holds a character the names'
// encoding cannot hold ("is UTF-16 holding U+0141, which code page 1252 cannot hold"). The
// readers then give their defaults, which are not what the file says.
[[nodiscard]] std::string settings_file_fault();

// The value of the first settings line that begins with `key`, as the readers find it; nullopt
// when no line does or the settings file is missing or cannot be read. For saying where a value
// came from.
[[nodiscard]] std::optional<std::string> find_setting(std::string_view key);

// The first line of the info file without its line end and without a byte-order mark at its
// start; "/pelu/" when the file is missing, empty (or a byte-order mark alone), cannot be read
// (info_file_fault() says why), or its first line is longer than max_settings_line. A first line
// that is only a line end gives "". UTF-16 with its mark is read as the settings readers read it.
std::string get_pelu_dir();

// Why the info file cannot be read as text, as settings_file_fault() says for the settings.
[[nodiscard]] std::string info_file_fault();

// The path from the working directory up to the site's root, given the "ZEL=" value: one ".."
// per '/' beyond the first, joined by '/', with no final '/'. "/zel/" gives "..", "/a/b/" gives
// "../..", "/" or a value without '/' gives "". Only the count of '/' is used.
std::string climb_prefix(std::string_view zel_root);

// The climb prefix followed directly by get_qrd_dir() or get_data_root(); no separator is added.
std::string get_relative_qrd_path();
std::string get_relative_data_path();

// The data store's paths relative to the working directory: base (climb prefix + data root)
// followed by each entry's fixed suffix. Directories end in '/'.
struct DataDirs {
  std::string style_file_dir;           // "StyleFile/"
  std::string set_value_file_list_dir;  // "SetValueFileList/"
  std::string machine_f_dir;            // "MachineF/"
  std::string machine_list_file;        // "MachineList/MachineList"
  std::string set_value_file_dir;       // "SetValueFile/": the staging directory
  std::string style_list_dir;           // "StyleList/"
  std::string html_file_list;           // "HTMLFile.txt"
  std::string dobby_dir;                // "Dobby/": group list and one directory per group
  std::string dobby_list_dir;           // "DobbyList/": one detail list per group
  std::string dobby_file_dir;           // "DobbyFile/": one file-name list per group
  std::string machine_dir;              // "Machine/"
};

// Lays out the data directories for a given base, in the table's order.
DataDirs make_data_dirs(std::string_view base);

// Builds the process-wide table afresh from the settings file ("ZEL=" and "ZELDATA="). Returns
// settings_file_fault() as that read met it: "" unless the table was built from the defaults
// because the file cannot be read as settings.
std::string build_data_dirs();

// The process-wide table as last built (all empty before the first build_data_dirs()).
// Not guarded: build it before other threads read it.
const DataDirs& data_dirs() noexcept;

}  // namespace zel
