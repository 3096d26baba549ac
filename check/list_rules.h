// A list read as the checker reads it: regular, never through a link, and each line judged by the
// list format of zel::lists (judge_list_line: whole CR LF lines, no empty line, no byte-order
// mark, no NUL byte), every entry once; each fault a finding.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "check/finding.h"
#include "platform/scratch_partitions.h"
#include "platform/system_calls.h"
#include "zel/lists.h"
#include "zel/paths.h"
#include "zel/store.h"

namespace zel::check {

// Hashing that lets a std::string_view look up a std::string key without a copy.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Texts by the number of the line each first stands on.
using Entries = std::unordered_map<std::string, std::uint64_t, TextHash, std::equal_to<>>;

// A set of names.
using Names = std::unordered_set<std::string, TextHash, std::equal_to<>>;

enum class ListState {
  absent,         // nothing of that name: a list with no entries
  read,           // a regular file, read to its end
  not_regular,    // something else stands there; not read (found as not-regular)
  symbolic_link,  // a symbolic link stands there; not followed (found as symlink)
  utf16,          // UTF-16 text, as its first bytes' mark says; not read further (found as utf-16)
  unreadable,     // it could not be read (an error, not a finding)
};

// A list's entries: each distinct non-empty line, with the number of the line it first stands on.
struct ListContent {
  ListState state = ListState::absent;
  int error = 0;  // errno when unreadable
  Entries entries;
  bool mendable = false;     // a line has a finding that a repair mends
  bool long_line = false;    // a line is longer than `longest`
  bool hard_linked = false;  // the list has more than one name: a repair leaves it alone
  // A repair leaves the list alone: a line is longer than `longest`, the list has a second name,
  // or it is UTF-16.
  [[nodiscard]] bool left_alone() const { return long_line || hard_linked || state == ListState::utf16; }

  // True when the entries are known (the list was read, or there is none).
  [[nodiscard]] bool known() const { return state == ListState::absent || state == ListState::read; }
};

// The longest line of each list that the command writes: a group name; a file name; a file name,
// a group name and a comment with two commas. A longer line is no entry, and holding it whole
// would let memory grow with whatever a list holds.
inline constexpr std::size_t longest_group_line = store::max_value;
inline constexpr std::size_t longest_file_line = store::max_file_name;
inline constexpr std::size_t longest_detail_line = store::max_file_name + 1 + store::max_value + 1 + store::max_value;

// One part of a group's names, for a group whose lists are read in several parts so that the
// memory its entries take stays bounded: a name, or a detail line, is in the part that its bytes
// before the first comma hash to. A detail line "F,G,C" and every file F it may name share those
// bytes, so the rules between a group's lists hold part by part (and so do names that differ only
// in case where the system does not tell them apart).
struct Part {
  std::uint64_t index = 0;
  std::uint64_t count = 1;

  // The part that reads what belongs to no name: line ends, empty lines, long lines, errors.
  [[nodiscard]] bool first() const { return index == 0; }
  [[nodiscard]] bool holds(std::string_view text) const { return count == 1 || of(text, count) == index; }

  // The index of the part of `count` that holds `text`: by the name's case key, so that names
  // Windows takes for one (case twins) share a part too.
  [[nodiscard]] static std::uint64_t of(std::string_view text, std::uint64_t count) {
    return std::hash<std::string>{}(platform::name_case_key(store::name_key(text))) % count;
  }
};

// Reads the list at `path`, never through a symbolic link there and never holding more of a line
// than `longest` bytes, adding its findings to `findings`: symlink, not-regular, long-line (for a
// line longer than `longest`, which is no entry and gets no other finding), byte-order-mark (at the
// start of line 1, whose entry is what follows it), unended,
// lf-only, empty-line, nul-byte and duplicate (at each later line, naming the first).
// With a `part`, only the lines it holds become entries and get the findings about entries (NUL
// byte, duplicate); the other findings come with the first part.
[[nodiscard]] ListContent read_list(const std::string& path, std::size_t longest, Findings& findings,
                                    const Part& part = {});

// One pass over the list at `path` as read_list() reads it, with every finding that belongs to no
// entry; each entry line goes to `on_entry` with its number instead of being kept (false stops the
// pass). The content comes back without entries: take_list_entry() makes them.
[[nodiscard]] ListContent read_list_lines(const std::string& path, std::size_t longest, Findings& findings,
                                          const std::function<bool(const ListLine&, std::uint64_t)>& on_entry);

// An entry of the list at `path` on line `number` into `content`, as read_list() takes it: a NUL
// byte and a repeat of an entry already there are findings.
void take_list_entry(const std::string& path, std::string_view entry, std::uint64_t number, bool nul_byte,
                     ListContent& content, Findings& findings);

// A list read in `parts` parts as read_list() reads each, but from one pass over the list: its
// entry lines are dealt to the parts on a scratch file (platform::ScratchPartitions), so that a big
// list is read once however many parts it takes. Where no scratch file can be had, each part
// reads the list again.
class PartedList {
 public:
  PartedList(std::string path, std::size_t longest, std::uint64_t parts);
  PartedList(PartedList&&) = delete;

  // What read_list(path, longest, findings, part) gives, for each part of `parts` in turn from the
  // first; the findings of the pass come with the first.
  [[nodiscard]] ListContent part(const Part& part, Findings& findings);

 private:
  std::string path_;
  std::size_t longest_;
  std::unique_ptr<platform::ScratchPartitions> scratch_;  // none: each part reads the list
  ListContent whole_;                                     // the pass's content, without entries
};

}  // namespace zel::check
