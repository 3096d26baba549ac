// The data store's model (zel::store, part of zel::paths), as every program of the site must keep
// it: the layout with its fixed names and limits, the name rule, the detail line
// "FILE,GROUP,COMMENT", dobby-register's interface (tokens, status values, exit statuses), and how
// a name is shown in a message or in JSON.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "zel/paths.h"

namespace zel::store {

// ---- The layout ----

// Longest accepted values and composed paths, in bytes.
inline constexpr std::size_t max_file_name = 1023;
inline constexpr std::size_t max_value = 255;  // group, pattern name, comment
inline constexpr std::size_t max_path = 255;

// The store's fixed names: the group list in the pattern directory and the staged upload.
inline constexpr std::string_view group_list_name = "dobegrouplist";
inline constexpr std::string_view staged_name = "FileData";

// The paths of one registration's pieces, each the store's directory and the name, end to end.
struct GroupPaths {
  std::string group_list;   // Dobby/dobegrouplist
  std::string file_list;    // DobbyFile/GROUP
  std::string detail_list;  // DobbyList/GROUP
  std::string group_dir;    // Dobby/GROUP
  std::string staged;       // SetValueFile/FileData
  std::string target;       // Dobby/GROUP/FILE
};

// The pieces of filing `file_name` under `group` in the store of `dirs`. Names are not checked.
[[nodiscard]] GroupPaths group_paths(const DataDirs& dirs, std::string_view group, std::string_view file_name);

// The store's four directories, in the order they are checked: Dobby/, DobbyFile/, DobbyList/,
// SetValueFile/, each as the table holds it (ending in '/').
[[nodiscard]] std::array<const std::string*, 4> store_directories(const DataDirs& dirs);

// A directory's path as messages show it: without a final '/' (but "/" stays), "." for "".
[[nodiscard]] std::string without_final_slash(std::string_view directory);

// ---- The name rule ----

enum class NameKind { file, group };

// The rules of a name, in the order judge_name() applies them; a comment's are too_long and
// line_end, a path's too_long and nul_byte. The first a value breaks is the one it is refused by.
enum class NameRule {
  none,      // the value can be one
  too_long,  // longer than its limit: max_file_name for a file, max_value for the others
  empty,
  line_end,        // holds CR or LF
  path_separator,  // holds '/' or '\'
  directory,       // "." or ".."
  comma,           // the detail line "FILE,GROUP,COMMENT" could not be split again
  nul_byte,
  group_list,  // a group named as the group list is, as the system compares names
  system,      // a name the system cannot hold as it is (on Windows a device name, a forbidden
               // character, a final dot or blank)
};

// Which rule a value breaks, and why in words that complete a sentence naming the value ("the
// group name 'a/b' holds a path separator", "the comment is 300 bytes long; at most 255").
struct NameRefusal {
  NameRule rule = NameRule::none;
  std::string reason;  // "" for NameRule::none

  [[nodiscard]] explicit operator bool() const { return rule != NameRule::none; }
};

// The first rule by which `name` cannot be a file name (or a group name) of the store.
[[nodiscard]] NameRefusal judge_name(NameKind kind, std::string_view name);

// The first rule by which `comment` cannot be a comment: too_long or line_end.
[[nodiscard]] NameRefusal judge_comment(std::string_view comment);

// The first rule by which a composed path (GroupPaths) cannot be used: too_long (over max_path
// bytes, which decides first) or nul_byte (which only a settings value can bring).
[[nodiscard]] NameRefusal judge_path(std::string_view path);

// judge_name(kind, name).reason: why `name` cannot be a file name (or a group name), or "".
[[nodiscard]] std::string name_refusal(NameKind kind, std::string_view name);

// judge_comment(comment).reason: why `comment` cannot be a comment, or "".
[[nodiscard]] std::string comment_refusal(std::string_view comment);

// "is N bytes long; at most LIMIT".
[[nodiscard]] std::string too_long(std::size_t size, std::size_t limit);

// ---- The detail line ----

// The detail line of `file` in `group`: "FILE,GROUP,COMMENT", without its line end.
[[nodiscard]] std::string detail_line(std::string_view file, std::string_view group, std::string_view comment);

// One way of reading a detail line of a known group.
struct DetailFields {
  std::string_view file;
  std::string_view comment;
};

// The first reading of `line` as "FILE,GROUP,COMMENT" for `group` whose FILE is at least `from`
// bytes long, or nullopt when there is none. A name filed before commas were refused may hold
// one, so a line can read several ways: every place where ",GROUP," follows a FILE is one, and a
// caller that knows the group's files takes each reading whose FILE is one of them:
//   for (auto r = read_detail_line(line, g); r; r = read_detail_line(line, g, r->file.size() + 1))
[[nodiscard]] std::optional<DetailFields> read_detail_line(std::string_view line, std::string_view group,
                                                           std::size_t from = 0);

// The bytes of a list line before its first comma: the same for a detail line and for every FILE
// it may name, and the whole of a file or group name.
[[nodiscard]] constexpr std::string_view name_key(std::string_view line) { return line.substr(0, line.find(',')); }

// ---- dobby-register's interface ----

// The status file in the command's working directory, and the values it holds (each then CR LF).
inline constexpr std::string_view status_file_name = "TimeExec.dat";
inline constexpr int status_running = 1;
inline constexpr int status_registered = 0;
inline constexpr int status_not_registered = -1;

// The four command-line tokens' keys, in their order; each token is its key and the value.
inline constexpr std::array<std::string_view, 4> token_keys{
    "filename_arg=", "group_arg=", "pattern_arg=", "comment_arg="};

// The optional fifth token: the staged upload the run is to file, as the page that staged it
// names it (StagedUpload::identity(), zel/registration.h); any other file there is refused.
inline constexpr std::string_view upload_token_key = "upload_arg=";

// dobby-register's exit statuses after which the status file holds the run's result.
inline constexpr int exit_completed = 1;  // the run ended
inline constexpr int exit_usage = 2;      // missing or wrong tokens; the status file holds -1

// ---- Names in the store's encoding ----

// The store's names are bytes in the encoding of the system's names: on POSIX as they are (the
// pages' UTF-8), on Windows the active code page (docs/windows.md). A program that holds names in
// UTF-8, as a web page does, converts them at the store's edge with these.

// `utf8` in the store's encoding: as it is on POSIX; on Windows character for character in the
// code page, never a look-alike. "" with `why` set when it cannot be ("holds U+0141, which code
// page 1252 cannot hold", "is no UTF-8 text"); `why` is "" when it converts.
[[nodiscard]] std::string from_utf8(std::string_view utf8, std::string& why);

// A name or comment in the store's encoding as UTF-8, for a page: as it is on POSIX.
[[nodiscard]] std::string to_utf8(std::string_view text);

// True where the store's encoding is UTF-8 itself (POSIX), so that a page converts nothing.
[[nodiscard]] bool encoding_is_utf8();

// The path that `bytes` in the store's encoding name, for std::filesystem and the libraries'
// calls that take a path: on Windows converted from the code page, where a std::filesystem::path
// made from the bytes would widen them one by one (U+0080 for the euro sign of code page 1252).
[[nodiscard]] std::filesystem::path store_path(std::string_view bytes);

// ---- Showing names ----

// `text` for a one-line message: bytes outside printable ASCII as "\r", "\n", "\t" or "\xNN",
// and '\' as "\\", so that what is shown is always one line and says what is really there.
// Example: printable("a\tb\\") == "a\\tb\\\\". On Windows, where '\' separates a path's parts, it
// is shown single ("C:\site\zel") unless what follows would make it read as an escape ("\\n",
// "\\x41", "\\\\", or before a byte shown escaped), so that a shown text still reads back one way.
[[nodiscard]] std::string printable(std::string_view text);

// `text` printable and in single quotes, as every message names a file, a path or a token:
// quoted("g 1") == "'g 1'".
[[nodiscard]] std::string quoted(std::string_view text);

// `bytes` as a JSON string, quotes included, from which the very bytes can be had back: well-formed
// UTF-8 as it is, '"' and '\' escaped, control bytes as \n, \r, \t or \u00XX, and each byte that
// is no part of well-formed UTF-8 as the lone surrogate \udcXX (XX the byte), which a reader's
// "surrogateescape" decoding turns back into that byte.
[[nodiscard]] std::string json_string(std::string_view bytes);

}  // namespace zel::store
