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

// The kinds of finding, X(id, word), in the order a line's findings are listed when several stand
// at one place: the one list from which the code's ids, the output's words, --help and the manual
// pages' test all come.
#define ZEL_CHECK_KINDS(X)                                  \
  X(interrupted_repair, "interrupted-repair")               \
  X(symlink, "symlink")                                     \
  X(not_regular, "not-regular")                             \
  X(hard_link, "hard-link")                                 \
  X(byte_order_mark, "byte-order-mark")                     \
  X(utf16, "utf-16")                                        \
  X(long_line, "long-line")                                 \
  X(unended, "unended")                                     \
  X(lf_only, "lf-only")                                     \
  X(empty_line, "empty-line")                               \
  X(nul_byte, "nul-byte")                                   \
  X(duplicate, "duplicate")                                 \
  X(case_twin, "case-twin")                                 \
  X(bad_name, "bad-name")                                   \
  X(group_without_directory, "group-without-directory")     \
  X(group_without_file_list, "group-without-file-list")     \
  X(group_without_detail_list, "group-without-detail-list") \
  X(group_not_listed, "group-not-listed")                   \
  X(pattern_missing, "pattern-missing")                     \
  X(pattern_not_listed, "pattern-not-listed")               \
  X(detail_without_file, "detail-without-file")             \
  X(file_without_detail, "file-without-detail")             \
  X(not_writable, "not-writable")                           \
  X(staged_upload, "staged-upload")

enum class Kind {
#define ZEL_KIND_ID(id, word) id,
  ZEL_CHECK_KINDS(ZEL_KIND_ID)
#undef ZEL_KIND_ID
};

// The kinds' words as output shows them, in the order of Kind.
inline constexpr std::array kind_words{
#define ZEL_KIND_WORD(id, word) std::string_view(word),
    ZEL_CHECK_KINDS(ZEL_KIND_WORD)
#undef ZEL_KIND_WORD
};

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
