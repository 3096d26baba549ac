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
#include "command/store_file_system.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"
#include "store/case_spelling.h"
#include "store/opened_store.h"
#include "store/origin.h"
#include "store/refusals.h"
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

using store::max_value;
using store::NameKind;
using store::NameRule;
using store::Refusal;
using store::too_long;

std::string reason() { return platform::error_text(errno); }

// The state of the run that one failed step's line needs: the store's file system, named when a
// connection error ends the run, and how far the run got.
struct Run {
  platform::MountFacts mount;
  Progress progress = Progress::nothing_written;
  bool lost = false;  // a connection error was reported: nothing more is asked of the share
};

// Reports a failed step: a connection error as the loss of the store's file system (and the run
// goes no further), any other as `what` and the error's reason. False, for `done`.
bool failed(Run& run, std::string_view step, std::string_view what, int error) {
  if (reported_as_lost(run.mount, step, error, run.progress)) {
    run.lost = true;
  } else {
    report({what, ": ", error_text(error)});  // the lists' texts: theirs is a superset
  }
  return false;
}

// A look-up that failed before anything is written: a refusal, unless the share was lost.
bool unexaminable(Run& run, const std::string& path, int error) {
  return failed(run, join("examining ", store::quoted(path)),
                join(run.progress == Progress::nothing_written ? store::refused_prefix : "", "cannot examine ",
                     store::quoted(path)),
                error);
}

bool names_refused(std::string_view file_name, std::string_view group, std::string_view pattern,
                   std::string_view comment) {
  struct Value {
    std::string_view what;
    std::string_view text;
    store::NameRefusal broken;
    Refusal (*refusal_of)(NameRule);  // which refusal the broken rule is
  };
  const std::array<Value, 4> values{{
      {"the file name", file_name, store::judge_name(NameKind::file, file_name), store::refusal_of},
      {"the group name", group, store::judge_name(NameKind::group, group), store::refusal_of},
      {"the pattern name", pattern,
       pattern.size() > max_value ? store::NameRefusal{NameRule::too_long, too_long(pattern.size(), max_value)}
                                  : store::NameRefusal{},
       store::refusal_of},
      {"the comment", comment, store::judge_comment(comment), store::comment_refusal_of},
  }};
  for (const Value& value : values) {
    if (!value.broken) continue;
    // A value too long is not shown: its length is what the message is about.
    const std::string named = value.broken.rule == NameRule::too_long
                                  ? std::string(value.what)
                                  : join(value.what, " ", store::quoted(value.text));
    return refuse(value.refusal_of(value.broken.rule), {named, value.broken.reason});
  }
  return false;
}

bool path_refused(const std::string& path) {
  const store::NameRefusal broken = store::judge_path(path);
  return broken && refuse(Refusal::path, {store::quoted(path), broken.reason});
}

// The store's four directories must stand before anything is written, each a directory where it
// stands (store/opened_store.h): false after reporting why one is not.
bool store_opened(Run& run, const DataDirs& dirs, store::OpenedStore& opened) {
  const auto unopened = store::open_store(dirs, opened);
  if (!unopened) return true;
  const std::string& dir = *unopened->path;
  switch (unopened->error) {
    case ENOENT:
      refuse(Refusal::store_directory, {store::quoted(dir), store::store_origin()});
      break;
    case ENOTDIR:
      refuse(Refusal::store_directory_not_directory, {store::quoted(dir), store::store_origin()});
      break;
    case platform::error_symbolic_link:
      refuse(Refusal::store_directory_link, {store::quoted(dir), store::store_origin()});
      break;
    default:
      // The mount is named by the path alone: as much of it as can be told without the share.
      platform::file_system_of(dir.c_str(), run.mount);
      if (reported_as_lost(run.mount, join("examining ", store::quoted(dir)), unopened->error,
                           Progress::nothing_written)) {
        break;
      }
      refuse(Refusal::store_directory_unexaminable,
             {store::quoted(dir), platform::error_text(unopened->error), store::store_origin()});
      break;
  }
  return false;
}

// Where the system does not tell names apart by case, a group or file that the store holds in
// another case is that one: filing it under a second spelling would split its lists.
bool spelled_otherwise(const DataDirs& dirs, std::string_view file_name, std::string_view group) {
  const auto refuse_spelling = [](std::string_view what, std::string_view name, std::string_view held) {
    return refuse(store::is_short_name_of(name, held) ? Refusal::short_name : Refusal::other_case,
                  {what, store::quoted(name), store::quoted(held)});
  };
  if (const std::string held = store::group_spelling_in_store(dirs, group); !held.empty()) {
    return refuse_spelling("group", group, held);
  }
  if (const std::string held = store::file_spelling_in_store(dirs, group, file_name); !held.empty()) {
    return refuse_spelling("file", file_name, held);
  }
  return false;
}

// One registration's names in the store's open directories, and their paths for messages.
struct Places {
  const store::OpenedStore& store;
  const store::GroupPaths& paths;
  std::string group;      // in Dobby/, DobbyFile/ and DobbyList/
  std::string file_name;  // in the group directory
  Run& run;
  std::string group_list = std::string(store::group_list_name);  // in Dobby/
};

// A list that the registration writes, as its messages name it and as it is reached.
struct ListPlace {
  std::string_view what;
  const std::string* path;
  int dir;
  const std::string* name;
};

// The group list, the file list and the detail list.
std::array<ListPlace, 3> lists_of(const Places& at) {
  return {{
      {"the group list", &at.paths.group_list, at.store.dobby(), &at.group_list},
      {"the file list", &at.paths.file_list, at.store.dobby_file(), &at.group},
      {"the detail list", &at.paths.detail_list, at.store.dobby_list(), &at.group},
  }};
}

// The three lists, each with the line it is to hold, in the order of lists_of().
using HeldLists = std::array<HeldList, 3>;
constexpr std::size_t held_group_list = 0;
constexpr std::size_t held_file_list = 1;
constexpr std::size_t held_detail_list = 2;

// Reports why `list` could not be held for `line` (errno): a refusal, or a failed step when the
// list could not be read or may not be written and lacks its line.
void report_unheld(Run& run, const ListPlace& list, std::string_view line) {
  const int error = errno;
  const std::string path = store::quoted(*list.path);
  // A journal that stands is undone by the append, unless it is no regular file: only a repair
  // may remove that, and the refusal says so.
  const auto odd_journal = [&] {
    const platform::FileStatus journal =
        platform::examine_file_at(list.dir, join(*list.name, repair_journal_suffix).c_str());
    return journal.error == 0 && journal.kind != platform::FileKind::regular;
  };
  if (error == error_symbolic_link) {
    refuse(Refusal::symbolic_link, {list.what, path});
  } else if (error == error_not_regular_file) {
    refuse(Refusal::not_regular, {list.what, path});
  } else if (error == error_utf16_list) {
    refuse(Refusal::utf16_list, {list.what, path});
  } else if (error == error_repair_interrupted && odd_journal()) {
    refuse(Refusal::odd_journal, {store::quoted(join(*list.path, repair_journal_suffix)), list.what});
  } else {
    failed(run, join("adding ", store::quoted(line), " to ", path),
           join("cannot add ", store::quoted(line), " to ", path), error);
  }
}

// Each of the three lists is opened, locked and read for its line before any is written, and
// stays so until its append: a refusal touches nothing, and what the append relies on is what was
// read. A list that stands must be a regular file with no second name (a hard link elsewhere would
// take the store's lines out of it, as mail systems refuse a hard-linked mailbox), no UTF-16
// text, and its repair journal, when one stands, a regular file (which the append undoes the
// repair from; anything else only a repair may remove). A link is never followed. The locks are
// taken in one order, the lists' own, by every run. False after reporting why one cannot be held.
bool lists_held(const Places& at, const std::array<std::string_view, 3>& lines, HeldLists& held) {
  const std::array<ListPlace, 3> lists = lists_of(at);
  for (std::size_t k = 0; k < lists.size(); ++k) {
    const ListPlace& list = lists[k];
    if (!hold_list_at(list.dir, *list.name, lines[k], held[k])) {
      report_unheld(at.run, list, lines[k]);
      return false;
    }
    if (held[k].links() > 1) {
      refuse(Refusal::hard_linked_list, {list.what, store::quoted(*list.path), std::to_string(held[k].links())});
      return false;
    }
  }
  return true;
}

// The group directory where it stands, when it does, in `dir` (−1 there when it is missing or
// something else stands there, which the mkdir names): false after reporting why it could not be
// examined, or that a symbolic link stands there, which would lead the run's writes out of the
// store.
bool open_existing_group_directory(const Places& at, std::optional<platform::FileDescriptor>& dir) {
  dir.emplace(platform::open_directory_at(at.store.dobby(), at.group.c_str()));
  if (dir->valid() || errno == ENOENT || errno == ENOTDIR) return true;
  if (errno == platform::error_symbolic_link) {
    return !refuse(Refusal::symbolic_link, {"the group directory", store::quoted(at.paths.group_dir)});
  }
  return unexaminable(at.run, at.paths.group_dir, errno);
}

// What stands at the target, or nullopt after reporting why it could not be examined.
std::optional<platform::FileKind> target_kind(const Places& at, int group_dir) {
  if (group_dir < 0) return platform::FileKind::missing;
  const platform::FileStatus status = platform::examine_file_at(group_dir, at.file_name.c_str());
  if (status.error == 0) return status.kind;
  unexaminable(at.run, at.paths.target, status.error);
  return std::nullopt;
}

// Refuses what stands at the target when it is no regular file: true after reporting it.
bool target_refused(const Places& at, int group_dir, platform::FileKind kind) {
  if (kind == platform::FileKind::regular || kind == platform::FileKind::missing) return false;
  const std::string target = store::quoted(at.paths.target);
  return platform::examine_file_at(group_dir, at.file_name.c_str()).symbolic_link
             ? refuse(Refusal::symbolic_link, {"the target", target})
             : refuse(Refusal::target_not_regular, {target});
}

// The staged upload, held from here to its move so that what is filed is the file checked, and
// when the run was told which file to file (`upload`), that one; −1 after reporting why there is
// none to hold.
int hold_upload(const Places& at, std::string_view upload) {
  const int held = platform::open_held(at.store.staging(), std::string(store::staged_name).c_str());
  if (held >= 0 && (upload.empty() || platform::file_identity(held) == upload)) return held;
  if (held >= 0) {
    platform::close_file(held);
    refuse(Refusal::other_upload, {store::quoted(at.paths.staged)});
    return -1;
  }
  const int error = errno;
  const std::string& staged = at.paths.staged;
  if (error == ENOENT) {
    refuse(Refusal::nothing_staged, {store::quoted(staged)});
  } else if (error == platform::error_symbolic_link) {
    refuse(Refusal::staged_link, {store::quoted(staged)});
  } else if (error == platform::error_not_regular_file) {
    refuse(Refusal::not_regular, {"the staged upload", store::quoted(staged)});
  } else if (error == EBUSY) {  // Windows: another run holds it to file it
    refuse(Refusal::staged_held, {store::quoted(staged)});
  } else {
    failed(at.run, join("opening the staged upload ", store::quoted(staged)),
           join(store::refused_prefix, "cannot open the staged upload ", store::quoted(staged)), error);
  }
  return -1;
}

// The three lines, each where it is absent, through the lists held for them; false when any could
// not be made sure of.
bool append_lists(const Places& at, const std::array<std::string_view, 3>& lines, HeldLists& held) {
  const std::array<ListPlace, 3> lists = lists_of(at);
  bool done = true;
  if (at.run.progress == Progress::nothing_written) at.run.progress = Progress::lines;
  for (std::size_t k = 0; k < lists.size() && !at.run.lost; ++k) {
    if (append_held_list(held[k])) continue;
    done = failed(at.run, join("adding ", store::quoted(lines[k]), " to ", store::quoted(*lists[k].path)),
                  join("cannot add ", store::quoted(lines[k]), " to ", store::quoted(*lists[k].path)), errno);
  }
  return done;
}

// Makes the group directory, or finds it made, and opens it where it stands: its descriptor, or
// −1 after reporting why neither holds.
int make_group_directory(const Places& at) {
  // A directory that another run is making on a share can already refuse a second mkdir and not
  // yet be seen by a look-up (seen on GlusterFS with two hosts): what stands there is asked again,
  // a bounded number of times, until it is the directory or the mkdir succeeds.
  int error = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (platform::make_directory_at(at.store.dobby(), at.group.c_str()) != 0 && errno != EEXIST) {
      error = errno;
      break;
    }
    const int fd = platform::open_directory_at(at.store.dobby(), at.group.c_str());
    if (fd >= 0) return fd;
    error = errno == ENOTDIR ? EEXIST : errno;
    if (errno != ENOENT) break;
  }
  failed(at.run, join("making the directory ", store::quoted(at.paths.group_dir)),
         join("cannot create directory ", store::quoted(at.paths.group_dir)), error);
  return -1;
}

bool flush_directory(Run& run, int dir, const std::string& directory) {
  if (platform::sync_open_directory(dir) == 0) return true;
  return failed(run, join("flushing the directory ", store::quoted(directory)),
                join("cannot flush directory ", store::quoted(directory)), errno);
}

// A pattern already at its target: a move cut short between its link and its unlink leaves the
// staged name on the filed pattern, and an upload written into it in place would rewrite the
// pattern, so it goes now. True when the staging directory changed; `done` false on a failure.
bool settle_filed(const Places& at, int group_dir, bool& done) {
  const std::string staged_name(store::staged_name);
  const std::string& staged = at.paths.staged;
  const std::string& target = at.paths.target;
  const int second =
      platform::remove_second_name(at.store.staging(), staged_name.c_str(), group_dir, at.file_name.c_str());
  if (second == 0) {
    report({store::quoted(target), " is filed already; its second name ", store::quoted(staged), " is removed"});
    return true;
  }
  if (second < 0) {
    done = failed(at.run, join("removing the second name ", store::quoted(staged), " of the filed pattern"),
                  join("cannot remove ", store::quoted(staged)), errno);
    return false;
  }
  const platform::FileKind kind = platform::examine_file_at(at.store.staging(), staged_name.c_str()).kind;
  report({store::quoted(target), " is filed already; ",
          kind == platform::FileKind::missing ? "nothing is staged"
                                              : join("the staged ", store::quoted(staged), " stays where it is")});
  return false;
}

// Moves the held upload to its target in the group directory: true when it moved; false after
// reporting why not, `done` false unless another run filed the target meanwhile.
bool file_upload(const Places& at, int held, int group_dir, std::string_view detail_line, bool& done) {
  const std::string& staged = at.paths.staged;
  const std::string& target = at.paths.target;
  const std::string staged_name(store::staged_name);
  std::string set_aside;
  at.run.progress = Progress::moving;
  if (platform::move_held(held, at.store.staging(), staged_name.c_str(), group_dir, at.file_name.c_str(), set_aside) ==
      0) {
    at.run.progress = Progress::filed;
    // The move went into the group directory as it was opened: should that have been moved away
    // from its name meanwhile (and something else put there), the upload is not where the lists
    // say, and goes back to be staged again.
    if (platform::names_open_file(at.store.dobby(), at.group.c_str(), group_dir) == 1) return true;
    const bool back =
        platform::move_noreplace_at(group_dir, at.file_name.c_str(), at.store.staging(), staged_name.c_str()) == 0;
    report({"the group directory ", store::quoted(at.paths.group_dir),
            " was replaced while the run was under way; nothing was filed",
            back ? join(", and the upload is staged again at ", store::quoted(staged))
                 : join(", and the upload is left in the directory that was moved away: ", reason())});
    done = false;
    return true;
  }
  if (reported_as_lost(at.run.mount, join("moving ", store::quoted(staged), " to ", store::quoted(target)), errno,
                       at.run.progress)) {
    at.run.lost = true;
    done = false;
    return false;
  }
  if (errno == EEXIST) {  // another run filed it meanwhile
    report({store::quoted(target), " was filed meanwhile; the staged ", store::quoted(staged), " stays where it is"});
    return false;
  }
  done = false;
  if (errno == platform::error_no_safe_move) {
    // Every run on such a share ends here: the lines it made sure of are named, for a cleanup.
    report({"cannot move ", store::quoted(staged), " to ", store::quoted(target), ": ", reason(),
            "; nothing is filed, and these lines stay without their pattern: ", store::quoted(at.group), " in ",
            store::quoted(at.paths.group_list), ", ", store::quoted(at.file_name), " in ",
            store::quoted(at.paths.file_list), ", ", store::quoted(detail_line), " in ",
            store::quoted(at.paths.detail_list)});
  } else if (errno == platform::error_replaced) {
    report({"the staged upload ", store::quoted(staged), " was replaced while the run was under way; nothing was filed",
            set_aside.empty() ? ""
                              : join(", and the file found in its place is put aside as ",
                                     store::quoted(join(at.paths.group_dir, "/", set_aside)))});
  } else {
    report({"cannot move ", store::quoted(staged), " to ", store::quoted(target), ": ", reason()});
  }
  return false;
}

}  // namespace

int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                     std::string_view comment, const DataDirs& dirs, std::string_view upload) {
  if (names_refused(file_name, group, pattern, comment)) return -1;
  const store::GroupPaths paths = store::group_paths(dirs, group, file_name);
  for (const std::string* path :
       {&paths.group_list, &paths.file_list, &paths.detail_list, &paths.group_dir, &paths.staged, &paths.target}) {
    if (path_refused(*path)) return -1;
  }
  // From here on every step is relative to the store's directories as opened now.
  Run run;
  store::OpenedStore opened;
  if (!store_opened(run, dirs, opened) || file_systems_refused(dirs, opened.dobby(), opened.staging(), run.mount)) {
    return -1;
  }
  if (spelled_otherwise(dirs, file_name, group)) return -1;
  const Places at{opened, paths, std::string(group), std::string(file_name), run};
  std::optional<platform::FileDescriptor> group_dir;
  if (!open_existing_group_directory(at, group_dir)) return -1;
  // A pattern already at its target is a re-registration: the lists get what they lack. Otherwise
  // a regular file must be staged, or there is nothing to file.
  const auto target = target_kind(at, group_dir->get());
  if (!target || target_refused(at, group_dir->get(), *target)) return -1;
  const bool filed = *target == platform::FileKind::regular;
  platform::FileDescriptor held(filed ? -1 : hold_upload(at, upload));
  if (!filed && !held.valid()) return -1;
  const std::string detail_line = store::detail_line(file_name, group, comment);
  const std::array<std::string_view, 3> lines{at.group, at.file_name, detail_line};
  HeldLists held_lists;
  if (!lists_held(at, lines, held_lists)) return -1;

  if (filed) run.progress = Progress::filed;  // what a failure leaves: the pattern, and lines it may lack
  bool done = append_lists(at, lines, held_lists);
  if (run.lost) return -1;
  // The group list's append flushed Dobby/ when the list was empty: after the group directory that
  // was found, so its entry too, but before one this run makes.
  const bool dobby_flushed = group_dir->valid() && held_lists[held_group_list].directory_flushed();
  if (!group_dir->valid()) group_dir.emplace(make_group_directory(at));
  const int group_fd = group_dir->get();
  done = group_fd >= 0 && done;
  // The group directory's name is durable before a pattern moves into it, also when another run
  // made it and may not have lived to flush it.
  if (group_fd >= 0 && !dobby_flushed) done = flush_directory(run, opened.dobby(), dirs.dobby_dir) && done;

  bool staging_changed = false;  // the staged name was moved or removed
  if (filed) {
    staging_changed = settle_filed(at, group_fd, done);
  } else if (done) {
    staging_changed = file_upload(at, held.get(), group_fd, detail_line, done);
  }
  // Let go at once: on Windows the held file keeps others from opening the pattern unless they share
  // its deletion.
  if (held.valid()) held.close();
  if (!done) return -1;

  // "0" promises that everything the run relied on is on disk, also what another run wrote and
  // may not have lived to flush: the lists flushed themselves, Dobby/ (the group list's and the
  // group directory's entries) was flushed before the move, and the move flushed the pattern's
  // entry; here the other lists' directories (unless their appends flushed them: lists this run
  // made), the entry of a pattern filed before, and the staging directory the upload left. Each
  // directory once.
  const bool moved = !filed && staging_changed;
  const bool dobby_file_flushed = held_lists[held_file_list].directory_flushed();
  const bool dobby_list_flushed = held_lists[held_detail_list].directory_flushed();
  if ((!dobby_file_flushed && !flush_directory(run, opened.dobby_file(), dirs.dobby_file_dir)) ||
      (!dobby_list_flushed && !flush_directory(run, opened.dobby_list(), dirs.dobby_list_dir)) ||
      (!moved && !flush_directory(run, group_fd, paths.group_dir))) {
    return -1;
  }
  return !staging_changed || flush_directory(run, opened.staging(), dirs.set_value_file_dir) ? 0 : -1;
}

int register_pattern(std::string_view file_name, std::string_view group, std::string_view pattern,
                     std::string_view comment, std::string_view upload) {
  return register_pattern(file_name, group, pattern, comment, data_dirs(), upload);
}

}  // namespace zel
