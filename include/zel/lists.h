// Line-list files: the store's index files, one entry per line, the two operations on them and a
// reader that gives their lines one by one.
//
// A line is everything up to an LF; one CR right before the LF belongs to the line end, a CR
// anywhere else belongs to the line. An unended last line is a line. Entries are written with
// CR LF. Lines are compared whole, byte for byte, whatever their length.
//
// Threads: a list of more than about 4 MiB is read in parts by up to 8 threads at once (one per
// core the process may run on), which the call starts and joins before it returns. They run with
// every signal blocked, so a signal for the process still goes to one of the program's own
// threads; each has a 256 KiB stack and allocates nothing. A program linking zel::lists needs
// POSIX threads (the CMake package and zel.pc bring them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel {

// errno after a list operation met a path that names no regular file (a directory, FIFO, socket
// or device, a symlink followed): such a file is never read or written, so nothing blocks on it.
inline constexpr int error_not_regular_file = 0x7a01;

// The reason text for errno after a list operation: "not a regular file", or the system's text.
[[nodiscard]] std::string error_text(int error);

// 1 when some line of the file equals `text`, −1 otherwise, also when the file cannot be opened
// or read or is no regular file. A text holding an LF is never found. Reads in fixed blocks and stops at the first
// match, so its memory does not grow with the file.
[[nodiscard]] int file_has_line(const std::filesystem::path& path, std::string_view text);

// Makes `text` a line of the file: appends it with CR LF unless it is already a line, creating the
// file when it does not exist. An unended last line is ended first, so entries never merge. The
// test and the append run under an exclusive flock on the file, so concurrent callers never add a
// line twice. The file is flushed to disk before the lock is released, whether the line was found
// (another caller may not have lived to flush it) or appended; its directory too when the file
// was empty, as a file just created is.
// Returns true when the text stands in the file and the file is on disk; false otherwise (errno
// tells why; error_not_regular_file for a path that is no regular file). False always means that
// this call added nothing: a write or a flush that fails cuts the file back to what it held. A
// list that cannot be opened for writing but holds the text gives true once it is flushed. A
// text holding CR or LF is never written: false with EINVAL. A list whose repair journal stands
// (below) is neither read nor written: false with error_repair_interrupted. A symbolic link at
// the path (on Windows, any reparse point) is never followed, so that no line goes to a file
// elsewhere: false with error_symbolic_link (the directories above the list may be links).
bool append_line_if_absent(const std::filesystem::path& path, std::string_view text);

// append_line_if_absent for the list `name` of a directory already opened, `dir`, with the same
// contract: the list, its journal and the entry a new list makes are all in that directory, which
// is never looked up by name again, so that a directory swapped for a link after it was opened
// leads nothing elsewhere. On POSIX `dir` is a directory's descriptor as openat(2) takes one (or
// AT_FDCWD to take `name` as a path); on Windows only the library's own directory descriptors,
// which dobby-register opens the store with, are understood: a site's program there uses
// append_line_if_absent.
bool append_line_if_absent_at(int dir, std::string_view name, std::string_view text);

// append_line_if_absent_at in two steps, so that a caller may judge every list it is to write
// before it writes any and read and write each through one open under one lock: hold_list_at()
// opens the list `name` of `dir` (creating nothing), takes its lock, looks at its repair journal
// and reads it for `text`; append_held_list() then makes `text` a line through the same
// descriptor under the same lock, with append_line_if_absent's contract. The lock is let go when
// append_held_list() returns or the HeldList goes.
class HeldList {
 public:
  HeldList() = default;
  HeldList(const HeldList&) = delete;
  HeldList& operator=(const HeldList&) = delete;
  ~HeldList();

  // Whether the list stood when it was held; one that did not is created by append_held_list().
  [[nodiscard]] bool stands() const noexcept { return fd_ >= 0; }
  // How many names (hard links) the list has; 0 when it did not stand.
  [[nodiscard]] std::int64_t links() const noexcept { return links_; }
  // Whether append_held_list() flushed the list's directory (the list was empty: its name is then
  // durable), so that a caller need not flush that directory again for the list's entry.
  [[nodiscard]] bool directory_flushed() const noexcept { return directory_flushed_; }

 private:
  friend bool hold_list_at(int dir, std::string_view name, std::string_view text, HeldList& list);
  friend bool append_held_list(HeldList& list);
  int dir_ = -1;
  std::string name_;
  std::string text_;
  int fd_ = -1;
  int open_error_ = 0;              // why the list could not be opened for writing (it is then held read-only)
  bool journal_ = false;            // a regular repair journal stands: the repair cut short is undone first
  bool found_ = false;              // the text is a line of the list
  bool ends_open_ = false;          // the list's last line is unended
  bool directory_flushed_ = false;  // the append flushed the list's directory
  std::int64_t size_ = 0;           // the list's size as read
  std::int64_t links_ = 0;
};

// Holds the list `name` of the open directory `dir` (as append_line_if_absent_at takes them) for
// `text`: true when it stands and may take `text` (its lock is then held), or when nothing stands
// there. False with errno, nothing written and no lock held, when append_line_if_absent_at would
// end false without writing: a symbolic link (error_symbolic_link), no regular file
// (error_not_regular_file), a journal that is no regular file (error_repair_interrupted), UTF-16
// text (error_utf16_list; for a repair cut short, the journal's), a list that cannot be opened for
// writing and lacks the text (that open's errno), a text holding CR or LF (EINVAL), or why it
// could not be opened or read.
bool hold_list_at(int dir, std::string_view name, std::string_view text, HeldList& list);

// Makes the held text a line of the held list, as append_line_if_absent_at does (a list that did
// not stand is created now, and judged as that call judges one), and lets the list go.
bool append_held_list(HeldList& list);

// The UTF-8 byte-order mark (EF BB BF), which some editors write at the start of a text file: the
// settings, the info file or a list.
inline constexpr std::string_view utf8_byte_order_mark = "\xEF\xBB\xBF";

// Removes a byte-order mark from the start of `text` when it is the text of line 1 of a file: the
// mark is no part of the first line, and a repair removes it from a list. True when there was
// one. A mark anywhere else is the line's own bytes.
constexpr bool skip_byte_order_mark(std::uint64_t line_number, std::string_view& text) {
  if (line_number != 1 || !text.starts_with(utf8_byte_order_mark)) return false;
  text.remove_prefix(utf8_byte_order_mark.size());
  return true;
}

// How a line was ended: CR LF, LF alone, or nothing (the file's last line, unended).
enum class LineEnd { crlf, lf, none };

// One line as for_each_line() gives it.
struct Line {
  std::string_view text;     // the line without its line end; valid only during the call
  std::uint64_t number = 0;  // 1 for the file's first line
  LineEnd end = LineEnd::none;
  bool cut = false;          // longer than LineLimits::max_length: `text` holds its first max_length bytes
  std::uint64_t length = 0;  // the line's length without its end, also when it is cut
};

struct LineLimits {
  // Longest line given whole; 0: every line whole, memory growing with the longest line. A longer
  // line is given once, cut, and the rest of it is skipped, so that memory stays bounded.
  std::size_t max_length = 0;
  // False: a symbolic link at the path (on Windows, any reparse point) is not followed, and the
  // reading ends as LinesOutcome::symbolic_link with nothing read; the directories above may be links.
  bool follow_link = true;
};

// How a reading ended.
enum class LinesOutcome {
  read,           // to the file's end, or until the callback asked to stop
  missing,        // nothing stands at the path (ENOENT)
  not_regular,    // a directory, FIFO, device or the like stands there: it was not read
  symbolic_link,  // a symbolic link stands there, and LineLimits::follow_link is false: it was not read
  failed,         // it could not be opened or read (error tells why)
};

struct LinesRead {
  LinesOutcome outcome = LinesOutcome::read;
  int error = 0;            // errno of the failed step, else 0
  std::uint64_t lines = 0;  // lines given to the callback
};

// Calls `on_line` with each line of the file at `path` in order, until it returns false or the
// file ends, by the line rule above (the rule of file_has_line): a line ends at LF, one CR right
// before the LF belongs to the line end, a CR anywhere else (a last byte too) to the line; an
// unended last line is a line; an empty file has none. Reads in fixed windows of 64 KiB, so that
// memory does not grow with the file, only with its longest line (or not at all, with a
// max_length). The open never blocks and never creates: a FIFO is not_regular, not waited for.
// A symbolic link to a regular file is followed unless LineLimits::follow_link is false.
// A path made of the store's bytes (data_dirs().dobby_file_dir + group) is given as
// zel::store::store_path(bytes): on Windows a std::filesystem::path made from the bytes themselves
// would read them one by one, not in the code page the store's names are in.
LinesRead for_each_line(const std::filesystem::path& path, const std::function<bool(const Line&)>& on_line,
                        const LineLimits& limits = {});

// A line as the list format judges it. The format: each line an entry ended by CR LF, no empty
// line, no byte-order mark, no entry twice (which only a reader of the whole list can tell), and
// no NUL byte in an entry (which mend_list() keeps, since what the entry means is for a person to
// judge). mend_list() mends every other fault; dobby-check reports each.
struct ListLine {
  std::string_view entry;        // the line's text, a byte-order mark at the start of line 1 taken off
  LineEnd end = LineEnd::crlf;   // LF alone or none (an unended last line) breaks the format
  bool byte_order_mark = false;  // line 1 began with a byte-order mark
  bool nul_byte = false;         // the entry holds a NUL byte

  [[nodiscard]] bool empty() const { return entry.empty(); }
  // Whether mend_list() would change the line: a mark, a line end other than CR LF, no entry.
  [[nodiscard]] bool mendable() const { return byte_order_mark || end != LineEnd::crlf || empty(); }
};

// `line` (as for_each_line() gives it, not cut) as the list format judges it.
[[nodiscard]] ListLine judge_list_line(const Line& line);

// A repair that rewrites a list keeps the list's bytes from before it in the list's journal, the
// list's path followed by `repair_journal_suffix`, from before the list is touched until the new
// content is on disk; the journal is first written under the path followed by
// `repair_staging_suffix` and renamed once it is whole. Both are made and removed only under the
// list's lock. A journal that stands means that a repair was cut short: the list may hold
// neither its old content nor its new one, and only the next repair (which starts over from the
// journal) may write to it.
inline constexpr std::string_view repair_journal_suffix = ",repair";
inline constexpr std::string_view repair_staging_suffix = ",repair-new";

// One change that mend_list() made to a list.
struct ListChange {
  enum Kind {
    removed_byte_order_mark,  // at the start of line 1
    removed_empty_line,       // line `line`
    removed_duplicate,        // line `line`, which repeated `text`
    made_crlf,                // line `line`, which ended in LF alone
    ended_last_line,          // line `line`
    added,                    // `text`, appended as a line
    removed_leftover,         // `text`: what a repair cut short left: a journal's staging file, or a
                              // journal that is no regular file (which no repair wrote)
    finished_cut_short,       // a repair cut short was finished from the journal
  };
  Kind kind;
  std::uint64_t line = 0;
  std::string text;
};

// Mends the list at `path` in its format, appending each of `additions` that it does not hold.
// An existing list is rewritten in place under the exclusive lock that append_line_if_absent
// takes (never a renamed copy, which a caller waiting for the lock would not see): whole CR LF
// lines, each once, no empty line, no byte-order mark, then the additions; its old bytes stay in
// its journal (above) until the new ones are on disk, and a journal that stands is a repair cut
// short, finished now from the journal's bytes. A list that is not there is made whole or not at
// all from the additions; one made meanwhile is rewritten instead. A list that needs nothing is
// not written at all. A symbolic link at the path is never followed. Gives `on_change` what was
// changed, in order, once the list is mended (the changes wait on a scratch file past a budget, so
// that memory does not grow with them); when it is not, only what was done to what a repair cut
// short left. False with errno (error_symbolic_link, error_not_regular_file, or the system's) when
// the list could not be mended; it then holds its old content or its journal stands. (False also
// when the changes of a mended list cannot be read back from the scratch file: then not all of
// them were given.)
bool mend_list(const std::filesystem::path& path, const std::vector<std::string_view>& additions,
               const std::function<void(const ListChange&)>& on_change);

// mend_list() appending each change to `changes`.
bool mend_list(const std::filesystem::path& path, const std::vector<std::string_view>& additions,
               std::vector<ListChange>& changes);

// mend_list for the list `name` of a directory already opened, `dir` (as append_line_if_absent_at
// takes one), with the same contract: the list, its journal, the journal's staging file and a list
// made anew are all opened, created, moved and removed in that directory, which is never looked up
// by name again, so that a directory swapped for a link after it was opened leads no write and no
// removal elsewhere. A removed_leftover change names what it removed as `name` followed by its
// suffix (the path form: the path followed by it).
bool mend_list_at(int dir, std::string_view name, const std::vector<std::string_view>& additions,
                  const std::function<void(const ListChange&)>& on_change);

// errno after append_line_if_absent met a list whose repair journal stands: nothing was added.
inline constexpr int error_repair_interrupted = 0x7a04;

// errno after append_line_if_absent met a symbolic link at the list's path: nothing was added.
inline constexpr int error_symbolic_link = 0x7a05;

// errno after append_line_if_absent met a list in UTF-16 (begins_as_utf16, below: as Notepad's
// "Unicode" saves a file): a line in the list's own encoding cannot be found in it nor added to
// it, so nothing was added. dobby-check reports such a list (utf-16).
inline constexpr int error_utf16_list = 0x7a10;

// How many of a file's first bytes begins_as_utf16() looks at.
inline constexpr std::size_t utf16_probe_size = 64;

// Whether a file that begins with `start` (its first utf16_probe_size bytes, or all it holds) is
// UTF-16 text with its byte-order mark: little-endian (FF FE) or big-endian (FE FF), then a NUL
// byte among them, as every UTF-16 line end and ASCII letter has one and no list line of the
// command's does (in code page 1252 FF FE are the letters y with diaeresis and thorn).
[[nodiscard]] constexpr bool begins_as_utf16(std::string_view start) noexcept {
  start = start.substr(0, utf16_probe_size);
  return (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) &&
         start.find('\0', 2) != std::string_view::npos;
}

}  // namespace zel
