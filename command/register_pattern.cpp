// The registration: check everything it needs, append the three lists, make the group directory,
// move, and flush what the result promises.
#include "command/register_pattern.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "command/report.h"
#include "platform/system_calls.h"
#include "store/case_spelling.h"
#include "store/names.h"
#include "store/origin.h"
#include "zel/lists.h"

namespace zel {
namespace {

// The pieces end to end, in one allocation.
template <typename... Pieces>
std::string join(const Pieces&... pieces) {
  const std::string_view views[] = {std::string_view(pieces)...};
  std::size_t size = 0;
  for (std::string_view view : views) size += view.size();
  std::string joined;
  joined.reserve(size);
  for (std::string_view view : views) joined.append(view);
  return joined;
}

std::string shown(std::string_view text) { return join("'", printable(text), "'"); }

std::string reason() { return platform::error_text(errno); }

bool refused(std::string_view what, std::string_view why) {
  report({"refused: ", what, " ", why});
  return true;
}

bool names_refused(std::string_view file_name, std::string_view group, std::string_view pattern,
                   std::string_view comment) {
  struct Value {
    std::string_view what;
    std::string_view text;
    std::size_t limit;
    std::string why;
  };
  const std::array<Value, 4> values{{
      {"the file name", file_name, max_file_name, name_refusal(NameKind::file, file_name)},
      {"the group name", group, max_value, name_refusal(NameKind::group, group)},
      {"the pattern name", pattern, max_value, pattern.size() > max_value ? too_long(pattern.size(), max_value) : ""},
      {"the comment", comment, max_value, comment_refusal(comment)},
  }};
  for (const Value& value : values) {
    if (value.why.empty()) continue;
    // A value too long is not shown: its length is what the message is about.
    return value.text.size() > value.limit ? refused(value.what, value.why)
                                           : refused(join(value.what, " ", shown(value.text)), value.why);
  }
  return false;
}

bool path_refused(const std::string& path) {
  if (path.size() > max_path) return refused(join("the path ", shown(path)), too_long(path.size(), max_path));
  if (path.find('\0') != std::string::npos) return refused(join("the path ", shown(path)), "holds a NUL byte");
  return false;
}

// The store's four directories must stand before anything is written: a missing one means the
// command was started in the wrong place, and creating lists there would scatter the store.
bool store_missing(const DataDirs& dirs) {
  for (const std::string* dir :
       {&dirs.dobby_dir, &dirs.dobby_file_dir, &dirs.dobby_list_dir, &dirs.set_value_file_dir}) {
    platform::FileKind kind = platform::FileKind::missing;
    // Without its final '/': a file standing there is then "not a directory", not missing.
    const std::string path = dir->ends_with('/') ? dir->substr(0, dir->size() - 1) : *dir;
    if (platform::file_kind(path.c_str(), true, kind) != 0) {
      report({"refused: cannot examine the store directory ", shown(*dir), ": ", reason(), "; ", store_origin()});
      return true;
    }
    if (kind == platform::FileKind::directory) continue;
    report({"refused: the store directory ", shown(*dir),
            kind == platform::FileKind::missing ? " is missing; " : " is not a directory; ", store_origin()});
    return true;
  }
  return false;
}

// Where the system does not tell names apart by case, a group or file that the store holds in
// another case is that one: filing it under a second spelling would split its lists.
bool spelled_otherwise(const DataDirs& dirs, std::string_view file_name, std::string_view group) {
  if (const std::string held = group_spelling_in_store(dirs, group); !held.empty()) {
    return refused(join("the group ", shown(group)), held_in_another_case(held));
  }
  if (const std::string held = file_spelling_in_store(dirs, group, file_name); !held.empty()) {
    return refused(join("the file ", shown(file_name)), held_in_another_case(held));
  }
  return false;
}

// What a path names, or nullopt after reporting why it could not be examined.
std::optional<platform::FileKind> kind_of(const std::string& path) {
  platform::FileKind kind = platform::FileKind::missing;
  if (platform::file_kind(path.c_str(), false, kind) == 0) return kind;
  report({"refused: cannot examine ", shown(path), ": ", reason()});
  return std::nullopt;
}

bool append(const std::string& list, std::string_view line) {
  if (append_line_if_absent(platform::path_from_bytes(list), line)) return true;
  report({"cannot add ", shown(line), " to ", shown(list), ": ", error_text(errno)});
  return false;
}

bool flush_directory(const std::string& directory) {
  if (platform::sync_directory(directory.c_str()) == 0) return true;
  report({"cannot flush directory ", shown(directory), ": ", reason()});
  return false;
}

}  // namespace

int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                     std::string_view comment, const DataDirs& dirs) {
  if (names_refused(file_name, group, pattern, comment)) return -1;
  const std::string group_list = join(dirs.dobby_dir, group_list_name);
  const std::string file_list = join(dirs.dobby_file_dir, group);
  const std::string detail_list = join(dirs.dobby_list_dir, group);
  const std::string group_dir = join(dirs.dobby_dir, group);
  const std::string staged = join(dirs.set_value_file_dir, staged_name);
  const std::string target = join(dirs.dobby_dir, group, "/", file_name);
  for (const std::string* path : {&group_list, &file_list, &detail_list, &group_dir, &staged, &target}) {
    if (path_refused(*path)) return -1;
  }
  if (store_missing(dirs)) return -1;
  if (spelled_otherwise(dirs, file_name, group)) return -1;

  // A pattern already at its target is a re-registration: the lists get what they lack. Otherwise
  // a regular file must be staged, or there is nothing to file.
  const auto target_kind = kind_of(target);
  if (!target_kind) return -1;
  const bool filed = *target_kind == platform::FileKind::regular;
  if (!filed) {
    if (*target_kind != platform::FileKind::missing) {
      refused(join("the target ", shown(target)), "exists and is not a regular file");
      return -1;
    }
    const auto staged_kind = kind_of(staged);
    if (!staged_kind) return -1;
    if (*staged_kind == platform::FileKind::missing) {
      report({"refused: nothing is staged at ", shown(staged)});
      return -1;
    }
    if (*staged_kind != platform::FileKind::regular) {
      report({"refused: the staged upload ", shown(staged), " is not a regular file"});
      return -1;
    }
  }

  bool done = append(group_list, group);
  done = append(file_list, file_name) && done;
  done = append(detail_list, join(file_name, ",", group, ",", comment)) && done;

  bool group_dir_made = platform::make_directory(group_dir.c_str()) == 0;
  if (!group_dir_made) {
    const int error = errno;
    group_dir_made = error == EEXIST && kind_of(group_dir) == platform::FileKind::directory;
    if (!group_dir_made) {
      report({"cannot create directory ", shown(group_dir), ": ", platform::error_text(error)});
      done = false;
    }
  }
  // The group directory's name is durable before a pattern moves into it, also when another run
  // made it and may not have lived to flush it.
  if (group_dir_made) done = flush_directory(dirs.dobby_dir) && done;

  bool staging_changed = false;  // the staged name was moved or removed
  if (filed) {
    // A move cut short between its link and its unlink leaves the staged name on the filed
    // pattern: an upload written into it in place would rewrite the pattern, so it goes now.
    const int second = platform::remove_second_name(staged.c_str(), target.c_str());
    if (second == 0) {
      staging_changed = true;
      report({shown(target), " is filed already; its second name ", shown(staged), " is removed"});
    } else if (second < 0) {
      report({"cannot remove ", shown(staged), ": ", reason()});
      done = false;
    } else {
      report({shown(target), " is filed already; ",
              kind_of(staged) == platform::FileKind::missing
                  ? "nothing is staged"
                  : join("the staged ", shown(staged), " stays where it is")});
    }
  } else if (done) {
    if (platform::rename_noreplace(staged.c_str(), target.c_str()) == 0) {
      staging_changed = true;
    } else if (errno == EEXIST) {  // another run filed it meanwhile
      report({shown(target), " was filed meanwhile; the staged ", shown(staged), " stays where it is"});
    } else {
      report({"cannot move ", shown(staged), " to ", shown(target), ": ", reason()});
      done = false;
    }
  }
  if (!done) return -1;

  // "0" promises that everything the run relied on is on disk, also what another run wrote and
  // may not have lived to flush: the lists flushed themselves, and Dobby/ (the group list's and the
  // group directory's entries) was flushed before the move; here the other lists' directories, the
  // pattern's entry, and the staging directory it left.
  std::vector<const std::string*> directories{&dirs.dobby_file_dir, &dirs.dobby_list_dir, &group_dir};
  if (staging_changed) directories.push_back(&dirs.set_value_file_dir);
  for (const std::string* directory : directories) {
    if (!flush_directory(*directory)) return -1;
  }
  return 0;
}

int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                     std::string_view comment) {
  return register_pattern(file_name, group, pattern, comment, data_dirs());
}

}  // namespace zel
