// The registration: check everything it needs, append the three lists, make the group directory,
// move, and flush what the result promises.
#include "command/register_pattern.h"

#include <array>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command/report.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "store/case_spelling.h"
#include "store/directories.h"
#include "store/origin.h"
#include "zel/lists.h"
#include "zel/store.h"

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

using store::max_file_name;
using store::max_path;
using store::max_value;
using store::NameKind;
using store::too_long;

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
      {"the file name", file_name, max_file_name, store::name_refusal(NameKind::file, file_name)},
      {"the group name", group, max_value, store::name_refusal(NameKind::group, group)},
      {"the pattern name", pattern, max_value, pattern.size() > max_value ? too_long(pattern.size(), max_value) : ""},
      {"the comment", comment, max_value, store::comment_refusal(comment)},
  }};
  for (const Value& value : values) {
    if (value.why.empty()) continue;
    // A value too long is not shown: its length is what the message is about.
    return value.text.size() > value.limit ? refused(value.what, value.why)
                                           : refused(join(value.what, " ", store::quoted(value.text)), value.why);
  }
  return false;
}

bool path_refused(const std::string& path) {
  if (path.size() > max_path) return refused(join("the path ", store::quoted(path)), too_long(path.size(), max_path));
  if (path.find('\0') != std::string::npos) return refused(join("the path ", store::quoted(path)), "holds a NUL byte");
  return false;
}

// The store's four directories must stand before anything is written (store/directories.h).
bool store_missing(const DataDirs& dirs) {
  const auto missing = store::first_missing_directory(dirs);
  if (!missing) return false;
  const std::string& dir = *missing->path;
  switch (missing->check.state) {
    case store::DirectoryState::unexaminable:
      report({"refused: cannot examine the store directory ", store::quoted(dir), ": ",
              platform::error_text(missing->check.error), "; ", store::store_origin()});
      break;
    case store::DirectoryState::missing:
      report({"refused: the store directory ", store::quoted(dir), " is missing; ", store::store_origin()});
      break;
    default:
      report({"refused: the store directory ", store::quoted(dir), " is not a directory; ", store::store_origin()});
      break;
  }
  return true;
}

// Where the system does not tell names apart by case, a group or file that the store holds in
// another case is that one: filing it under a second spelling would split its lists.
bool spelled_otherwise(const DataDirs& dirs, std::string_view file_name, std::string_view group) {
  if (const std::string held = store::group_spelling_in_store(dirs, group); !held.empty()) {
    return refused(join("the group ", store::quoted(group)), store::held_in_another_case(group, held));
  }
  if (const std::string held = store::file_spelling_in_store(dirs, group, file_name); !held.empty()) {
    return refused(join("the file ", store::quoted(file_name)), store::held_in_another_case(file_name, held));
  }
  return false;
}

// What a path names, or nullopt after reporting why it could not be examined.
std::optional<platform::FileKind> kind_of(const std::string& path) {
  platform::FileKind kind = platform::FileKind::missing;
  if (platform::file_kind(path.c_str(), false, kind) == 0) return kind;
  report({"refused: cannot examine ", store::quoted(path), ": ", reason()});
  return std::nullopt;
}

// A list, the group directory or the target that is a symbolic link is refused before anything
// is written: a link would lead the run's writes out of the store. The opens and the move do not
// follow one either (a link planted meanwhile fails its step); this makes the common case a clean
// refusal.
bool link_refused(const store::GroupPaths& paths) {
  const std::array<std::pair<std::string_view, const std::string*>, 5> places{{
      {"the group list ", &paths.group_list},
      {"the file list ", &paths.file_list},
      {"the detail list ", &paths.detail_list},
      {"the group directory ", &paths.group_dir},
      {"the target ", &paths.target},
  }};
  for (const auto& [what, path] : places) {
    if (platform::is_symbolic_link(path->c_str()))
      return refused(join(what, store::quoted(*path)), "is a symbolic link");
  }
  return false;
}

// Makes the group directory, or finds it made: false after reporting why neither holds.
bool make_group_directory(const std::string& group_dir) {
  // A directory that another run is making on a share can already refuse a second mkdir and not
  // yet be seen by a look-up (seen on GlusterFS with two hosts): what stands there is asked again,
  // a bounded number of times, until it is the directory or the mkdir succeeds.
  int error = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (platform::make_directory(group_dir.c_str()) == 0) return true;
    error = errno;
    if (error != EEXIST) break;
    const auto kind = kind_of(group_dir);
    if (kind == platform::FileKind::directory) return true;
    if (kind != platform::FileKind::missing) break;
  }
  const bool link = error == EEXIST && platform::is_symbolic_link(group_dir.c_str());
  report({"cannot create directory ", store::quoted(group_dir), ": ",
          platform::error_text(link ? platform::error_symbolic_link : error)});
  return false;
}

bool append(const std::string& list, std::string_view line) {
  if (append_line_if_absent(platform::path_from_bytes(list), line)) return true;
  report({"cannot add ", store::quoted(line), " to ", store::quoted(list), ": ", error_text(errno)});
  return false;
}

bool flush_directory(const std::string& directory) {
  if (platform::sync_directory(directory.c_str()) == 0) return true;
  report({"cannot flush directory ", store::quoted(directory), ": ", reason()});
  return false;
}

}  // namespace

int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                     std::string_view comment, const DataDirs& dirs) {
  if (names_refused(file_name, group, pattern, comment)) return -1;
  const store::GroupPaths paths = store::group_paths(dirs, group, file_name);
  const std::string& group_list = paths.group_list;
  const std::string& file_list = paths.file_list;
  const std::string& detail_list = paths.detail_list;
  const std::string& group_dir = paths.group_dir;
  const std::string& staged = paths.staged;
  const std::string& target = paths.target;
  for (const std::string* path : {&group_list, &file_list, &detail_list, &group_dir, &staged, &target}) {
    if (path_refused(*path)) return -1;
  }
  if (store_missing(dirs) || link_refused(paths)) return -1;
  if (spelled_otherwise(dirs, file_name, group)) return -1;

  // A pattern already at its target is a re-registration: the lists get what they lack. Otherwise
  // a regular file must be staged, or there is nothing to file.
  const auto target_kind = kind_of(target);
  if (!target_kind) return -1;
  const bool filed = *target_kind == platform::FileKind::regular;
  if (!filed && *target_kind != platform::FileKind::missing) {
    refused(join("the target ", store::quoted(target)), "exists and is not a regular file");
    return -1;
  }
  // The upload is held from here to its move, so that what is filed is the file checked.
  platform::FileDescriptor held(filed ? -1 : platform::open_held(staged.c_str()));
  if (!filed && !held.valid()) {
    const int error = errno;
    if (error == ENOENT) {
      report({"refused: nothing is staged at ", store::quoted(staged)});
    } else if (error == platform::error_not_regular_file || error == platform::error_symbolic_link) {
      report({"refused: the staged upload ", store::quoted(staged),
              error == platform::error_symbolic_link ? " is a symbolic link" : " is not a regular file"});
    } else if (error == EBUSY) {  // Windows: another run holds it to file it
      report({"refused: the staged upload ", store::quoted(staged), " is held by another program"});
    } else {
      report({"refused: cannot open the staged upload ", store::quoted(staged), ": ", platform::error_text(error)});
    }
    return -1;
  }

  bool done = append(group_list, group);
  done = append(file_list, file_name) && done;
  const std::string detail_line = store::detail_line(file_name, group, comment);
  done = append(detail_list, detail_line) && done;

  const bool group_dir_made = make_group_directory(group_dir);
  done = group_dir_made && done;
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
      report({store::quoted(target), " is filed already; its second name ", store::quoted(staged), " is removed"});
    } else if (second < 0) {
      report({"cannot remove ", store::quoted(staged), ": ", reason()});
      done = false;
    } else {
      report({store::quoted(target), " is filed already; ",
              kind_of(staged) == platform::FileKind::missing
                  ? "nothing is staged"
                  : join("the staged ", store::quoted(staged), " stays where it is")});
    }
  } else if (done) {
    if (platform::move_held(held.get(), staged.c_str(), target.c_str()) == 0) {
      staging_changed = true;
    } else if (errno == EEXIST) {  // another run filed it meanwhile
      report({store::quoted(target), " was filed meanwhile; the staged ", store::quoted(staged), " stays where it is"});
    } else if (errno == platform::error_no_safe_move) {
      // Every run on such a share ends here: the lines it made sure of are named, for a cleanup.
      report({"cannot move ", store::quoted(staged), " to ", store::quoted(target), ": ", reason(),
              "; nothing is filed, and these lines stay without their pattern: ", store::quoted(group), " in ",
              store::quoted(group_list), ", ", store::quoted(file_name), " in ", store::quoted(file_list), ", ",
              store::quoted(detail_line), " in ", store::quoted(detail_list)});
      done = false;
    } else if (errno == platform::error_symbolic_link) {
      report({"cannot move ", store::quoted(staged), " to ", store::quoted(target), ": the group directory ",
              store::quoted(group_dir), " is a symbolic link; nothing was filed"});
      done = false;
    } else if (errno == platform::error_replaced) {
      report({"the staged upload ", store::quoted(staged),
              " was replaced while the run was under way; nothing was filed"});
      done = false;
    } else {
      report({"cannot move ", store::quoted(staged), " to ", store::quoted(target), ": ", reason()});
      done = false;
    }
  }
  // Let go at once: on Windows the held file keeps others from opening the pattern unless they share
  // its deletion.
  if (held.valid()) held.close();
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
