// What dobby-check finds: the kinds of finding, fixed words, and one finding where it stands.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::check {

// In the order a line's findings are listed when several stand at one place.
enum class Kind {
  interrupted_repair,
  symlink,
  not_regular,
  byte_order_mark,
  utf16,
  long_line,
  unended,
  lf_only,
  empty_line,
  nul_byte,
  duplicate,
  case_twin,
  bad_name,
  group_without_directory,
  group_without_file_list,
  group_without_detail_list,
  group_not_listed,
  pattern_missing,
  pattern_not_listed,
  detail_without_file,
  file_without_detail,
  staged_upload,
};

// The kinds' words as output shows them, in the order of Kind: the one list of them, which --help
// shows and the manual page must name.
inline constexpr std::array<std::string_view, 22> kind_words{
    "interrupted-repair",
    "symlink",
    "not-regular",
    "byte-order-mark",
    "utf-16",
    "long-line",
    "unended",
    "lf-only",
    "empty-line",
    "nul-byte",
    "duplicate",
    "case-twin",
    "bad-name",
    "group-without-directory",
    "group-without-file-list",
    "group-without-detail-list",
    "group-not-listed",
    "pattern-missing",
    "pattern-not-listed",
    "detail-without-file",
    "file-without-detail",
    "staged-upload",
};

// staged_upload stays the last kind: a word for every kind, in step.
static_assert(kind_words.size() == static_cast<std::size_t>(Kind::staged_upload) + 1);
// The message of a symlink finding: what stands there is a link, `where` says in whose place.
[[nodiscard]] inline std::string symlink_message(std::string_view where) {
  return "a symbolic link " + std::string(where) + "; it is not followed, and a repair does not mend it";
}

// The kind's word as output shows it ("lf-only", "group-not-listed").
[[nodiscard]] inline std::string_view kind_word(Kind kind) { return kind_words.at(static_cast<std::size_t>(kind)); }

struct Finding {
  Kind kind;
  std::string path;                  // as the command composed it
  std::uint64_t line = 0;            // 1-based; 0 where no line applies
  std::optional<std::string> group;  // the group's name, for findings about a group, its patterns or details
  std::optional<std::string> file;   // the file's name, for findings about a file
  std::string message;               // names quoted and escaped
};

// The findings of one reading of the store, given back in output order: by path (bytes), then
// line, then kind, and as they were added where those are equal. However many there are, the
// memory they take stays bounded: past a budget they go, sorted, to a scratch file
// (platform::open_scratch_file), from which they are merged when given back. Where no scratch file
// can be had, they stay in memory.
class Findings {
 public:
  Findings() = default;
  Findings(Findings&& other) noexcept;
  Findings& operator=(Findings&& other) noexcept;
  Findings(const Findings&) = delete;
  Findings& operator=(const Findings&) = delete;
  ~Findings();

  void push_back(Finding finding);
  [[nodiscard]] std::uint64_t size() const { return count_; }
  [[nodiscard]] bool empty() const { return count_ == 0; }

  // Calls `visit` with each finding in output order.
  void for_each(const std::function<void(const Finding&)>& visit);

 private:
  struct Run {
    std::int64_t offset;
    std::int64_t size;
  };
  void spill();

  std::vector<Finding> held_;  // the latest findings, in the order added
  std::size_t held_bytes_ = 0;
  std::vector<Run> runs_;  // sorted runs in the scratch file, in the order written
  int scratch_ = -1;
  std::int64_t scratch_end_ = 0;
  bool spill_failed_ = false;
  std::uint64_t count_ = 0;
};

}  // namespace zel::check
