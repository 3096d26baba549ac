// The operating system behind one seam: every call the libraries and the commands make to it.
// platform/posix/ and platform/windows/ each implement this header, one file per part below, named
// in its heading, the parts in the order of their files' names; platform/common.cpp holds what
// both systems compose alike from the seam's own calls, and platform/name_rules.h the rules for
// names and paths that call nothing. Nothing else calls the system.
//
// Files are named by byte strings (std::string's bytes as the caller holds them; on Windows in the
// active code page) and held as integer descriptors. Every failure sets errno to a POSIX
// value, the same on both systems, whose reason error_text() gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::platform {

// ---- Files opened beneath a directory, no link followed on the way (beneath.cpp) ----

// What identifies an open file, and the facts a cache of its bytes needs.
struct FileIdentity {
  std::uint64_t device = 0;      // the device (on Windows, the volume serial number)
  std::uint64_t file = 0;        // the inode (on Windows, the file index)
  std::uint64_t size = 0;        // bytes
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since 1970
};

// Opens for reading the regular file that `names` (`count` of them, at least one) name beneath
// the directory `root`: `root` is opened as a path (it and the directories above it may be links),
// then each name is one component opened where it stands in the one before, a directory but the
// last, and none is followed through a symbolic link (on Windows, any reparse point; the
// directories are held so that none can be renamed before the next is open). A descriptor, or −1
// with errno: error_symbolic_link for a link among the names, error_not_regular_file for a last
// one that is no regular file, ENOTDIR for an earlier one that is no directory, ENOENT, EACCES;
// EINVAL for a name that is empty, "." or "..", or holds '/', '\' or a NUL byte.
int open_beneath(const char* root, const std::string_view* names, std::size_t count) noexcept;

// True when there is at least one name and each is one plain component: not empty, "." or "..",
// and without '/', '\' or a NUL byte, judged as the system reads names (on Windows by its
// characters). open_beneath's check on both systems (common.cpp).
[[nodiscard]] bool plain_components(const std::string_view* names, std::size_t count) noexcept;

// The identity of the open file `fd`. 0, or −1 with errno.
int identify_file(int fd, FileIdentity& identity) noexcept;

// ---- The console (console.cpp) ----

// Makes the terminal at `fd` (1 or 2) understand the escape sequences of a VT100 (ESC [ K: clear to
// the end of the line) where it can: a Windows console is switched to virtual terminal
// processing, which consoles before Windows 10 refuse. True when it understands them, as a POSIX
// terminal is taken to; false when the line must be cleared without escapes. A console mode changed
// here is put back when the program exits.
bool enable_terminal_escapes(int fd) noexcept;

// ---- Files made afresh and removed (created_files.cpp) ----

// Creates the regular file `path` (0666 less the umask), which must not exist, and opens it for
// writing: a descriptor, or −1 with errno (EEXIST when anything stands there, a symbolic link
// included, which is never followed).
int create_new_file(const char* path) noexcept;

// Removes the file (or symbolic link) `path`, never a directory. 0 or −1 with errno (ENOENT when
// nothing stands there).
int remove_file(const char* path) noexcept;

// Creates the regular file `name` in the open directory `dir` as create_new_file creates one at a
// path: the directory is never looked up by name again.
int create_new_file_at(int dir, const char* name) noexcept;

// Removes the empty directory `name` of the open directory `dir` (a symbolic link there is no
// directory: ENOTDIR). 0 or −1 with errno.
int remove_directory_at(int dir, const char* name) noexcept;

// Removes whatever stands at the entry `name` of the open directory `dir`, a directory with
// everything in it, each level opened where it stands and never through a symbolic link (a link is
// removed itself, on Windows any reparse point), so that nothing outside `dir` is removed however
// its entries are swapped meanwhile. 0 or −1 with errno (ENOENT when nothing stands there).
// (common.cpp)
int remove_tree_at(int dir, const char* name) noexcept;

// ---- Errors (errors.cpp) ----

// The errno values of the seam's own, which no system call sets, X(name, value, text): each with
// its reason text, which error_text() gives.
//   error_not_regular_file    an operation met something other than a regular file (a directory,
//                             FIFO, socket or device) where it needs one
//   error_no_safe_move        move_noreplace() met a file system that refuses both the no-replace
//                             rename and a link (EPERM, EINVAL, ENOTSUP or ENOSYS for each) while
//                             the target is still free: nothing there can move a file without
//                             risking to replace another
//   error_replaced            move_held found another file than the one held at the name it moved from
//   error_repair_interrupted  a list's repair journal stands (zel::lists refuses to write the list)
//   error_symbolic_link       an open that does not follow links met a symbolic link (on Windows,
//                             any reparse point) at the path's last component
//   error_utf16_list          a list is UTF-16 text, its mark first (zel::lists adds no line to it)
// zel::lists gives the values that its callers meet the same names (include/zel/lists.h).
#define ZEL_PRIVATE_ERRORS(X)                                                                                   \
  X(error_not_regular_file, 0x7a01, "not a regular file")                                                       \
  X(error_no_safe_move, 0x7a02, "this file system cannot move a file without replacing one")                    \
  X(error_replaced, 0x7a03, "replaced by another file meanwhile")                                               \
  X(error_repair_interrupted, 0x7a04, "a repair of the list was cut short ('dobby-check --repair' settles it)") \
  X(error_symbolic_link, 0x7a05, "it is a symbolic link")                                                       \
  X(error_utf16_list, 0x7a10, "the list is UTF-16 text, which no line is added to ('dobby-check' reports it)")

#define ZEL_PRIVATE_ERROR_VALUE(name, value, text) inline constexpr int name = value;
ZEL_PRIVATE_ERRORS(ZEL_PRIVATE_ERROR_VALUE)
#undef ZEL_PRIVATE_ERROR_VALUE

// The reason text for an errno value, the same text on every system: the table's for the seam's
// own values, else the system's (on Windows, the texts Linux prints).
const char* error_text(int error) noexcept;

// Whether `error` says that a file system lost its server or the connection to it, or that the
// server failed the call (ENOTCONN, ESTALE, EIO, ETIMEDOUT, EHOSTDOWN, EBADFD and their kin): the
// network's doing or the disk's, not anything in the store's files. (common.cpp: the values are
// POSIX's on both systems.)
bool is_connection_error(int error) noexcept;

// ---- Files and directories (files.cpp) ----

// A position or a length in a file, 64 bits on every system.
using FileOffset = std::int64_t;

// How open_regular opens a file.
enum class OpenMode {
  read,             // reading only; the file must exist
  write,            // writing from its start; created (0666 less the umask) when missing
  append,           // reading, and writing at its end; created when missing
  append_existing,  // as append, but the file must exist
  update,           // reading and writing from its start; the file must exist
};

// What stands at a name: nothing, a regular file, a directory, or anything else (a FIFO, a device,
// a symbolic link not followed).
enum class FileKind { missing, regular, directory, other };

// Opens a regular file so that the open itself never blocks, as it would on a FIFO: a descriptor
// (0 or more), or −1 with errno (ENOENT, EACCES, ...; error_not_regular_file when `path` names
// anything but a regular file, a symbolic link being followed). The file stays shared: other
// programs may open, write, rename and delete it meanwhile.
int open_regular(const char* path, OpenMode mode) noexcept;

// Closes a descriptor and reports the result, which a writer must check: 0 or −1 with errno.
int close_file(int fd) noexcept;

// Reads up to `size` bytes at the file position, which moves past them; retried on EINTR.
// The count read, 0 at the end of the file, or −1 with errno.
std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) noexcept;

// Reads up to `size` bytes at `offset`, where the file position is not to be relied on afterwards;
// retried on EINTR. The count read, 0 at the end of the file, or −1 with errno.
std::ptrdiff_t read_at(int fd, void* buffer, std::size_t size, FileOffset offset) noexcept;

// Writes all `size` bytes: at the file position, or for an append descriptor at the file's end;
// short writes and EINTR are retried. 0 or −1 with errno (ENOSPC for a write that wrote nothing).
int write_all(int fd, const void* data, std::size_t size) noexcept;

// Cuts the file back to `length` bytes. 0 or −1 with errno.
int truncate_file(int fd, FileOffset length) noexcept;

// Flushes the file's data and metadata to disk. 0 or −1 with errno.
int sync_file(int fd) noexcept;

// Takes an exclusive lock on the open file, waiting for it, held until the descriptor is closed.
// Other processes that take it wait; it keeps nobody from reading or writing. 0 or −1 with errno.
int lock_exclusive(int fd) noexcept;

// Takes the lock that lock_exclusive takes when nobody holds it, without waiting: 0 when taken, 1
// when another holds it, −1 with errno.
int try_lock_exclusive(int fd) noexcept;

// The size of a regular file; −1 when the descriptor is not one or its size cannot be had.
FileOffset regular_file_size(int fd) noexcept;

// The file position; −1 with errno when it cannot be had.
FileOffset file_position(int fd) noexcept;

// Moves the file position to `offset`. 0 or −1 with errno.
int set_file_position(int fd, FileOffset offset) noexcept;

// Flushes the directory that holds `path` (platform/name_rules.h: parent_directory), so that an
// entry made or removed there is on disk. 0 or −1 with errno.
int sync_parent_directory(std::string_view path) noexcept;

// Moves `from` to `to` without ever replacing `to`. 0, or −1 with errno (EEXIST when `to` exists,
// ENOENT when `from` is missing); on failure nothing has changed. Where a file system offers no
// such move (POSIX), it is a link and an unlink, the target's directory flushed between the two;
// where it refuses links too, error_no_safe_move.
int move_noreplace(const char* from, const char* to) noexcept;

// Moves the file `from` to `to` in one step, replacing a file that stands there, and makes the
// move durable. 0, or −1 with errno; on failure nothing has changed.
int move_replace(const char* from, const char* to) noexcept;

// move_noreplace for the entry `from` of the open directory `from_dir` and the entry `to` of
// `to_dir` (descriptors from open_directory), neither directory looked up by name again; on
// success the new name is durable, `to_dir` flushed once whichever way the move was made.
int move_noreplace_at(int from_dir, const char* from, int to_dir, const char* to) noexcept;

// Removes the entry `name` of the open directory `dir` when it is a second name of the file that
// `kept` names in `kept_dir`, as a link-then-unlink move interrupted between its two steps leaves
// it: 0 when removed, 1 when `name` is no such name (it is left alone), −1 with errno. On
// Windows, whose move is one step, always 1.
int remove_second_name(int dir, const char* name, int kept_dir, const char* kept) noexcept;

// Calls `on_entry` with the name and kind of each entry of the directory but "." and "..", in the
// order the directory gives them; the kind comes from the listing where the file system says it,
// else from the entry's own status (a link is not followed, so it is `other`). 0, or −1 with
// errno when the directory cannot be opened or read.
int list_directory(const char* path, const std::function<void(std::string_view, FileKind)>& on_entry);

// list_directory for the open directory `dir`, which is not looked up by name again.
int list_directory_at(int dir, const std::function<void(std::string_view, FileKind)>& on_entry);

// Opens the regular file at `path` as open_regular does, except that a symbolic link at the path's
// last component (on Windows, any reparse point) is neither followed nor created through: −1 with
// error_symbolic_link. The directories above it may be links.
int open_unfollowed(const char* path, OpenMode mode) noexcept;

// ---- A file held from its check to its move (held_files.cpp) ----

// Opens the regular file `name` of the open directory `dir` for reading and holds it until the
// descriptor is closed; a symbolic link there is not followed (error_symbolic_link), anything else
// than a regular file is error_not_regular_file. On Windows nobody may rename or delete the file
// while it is held. A descriptor, or −1 with errno.
int open_held(int dir, const char* name) noexcept;

// Moves the file that `fd` holds, which stood at `from` in the open directory `from_dir`, to `to`
// in the open directory `to_dir`, never replacing `to`, so that what `to` names afterwards is that
// very file (device and inode; volume and file ID). 0; or −1 with errno: EEXIST when `to` exists
// (nothing moved); error_replaced when another file stood at `from`: on POSIX, where the move is by
// name, it is moved back to `from`, or when something stands there again, put aside in `to_dir`
// under a name of its own, `to` followed by foreign_suffix (and "-2", "-3", ... when that is
// taken), which `set_aside` then holds: never left at `to`; a symbolic link is removed (it holds
// no data). On success the new name is durable, as move_noreplace_at makes it. On Windows, where the held file itself
// is moved, it cannot happen. Any other errno from the move: nothing moved, except where the moved name cannot be
// looked at afterwards (a share that lost its server): that errno, and whether it moved is unknown.
int move_held(int fd, int from_dir, const char* from, int to_dir, const char* to, std::string& set_aside);

// What a file that another put in the upload's place is put aside as, after the target's name.
inline constexpr std::string_view foreign_suffix = ",foreign";

// ---- The file system that holds a path (mounts.cpp) ----

// What the system tells of the file system that holds a path.
struct MountFacts {
  std::string type;         // "ext4", "fuse.glusterfs", "nfs4"; on Windows the volume's file system name
  std::string source;       // what is mounted there: a device, "server:volume"; on Windows the volume
  std::string options;      // the mount's options, then those of the file system's own that differ
                            // (Linux); "" where unknown
  std::string mount_point;  // where it is mounted
  bool remote = false;      // on Windows, a share reached through the network; on Linux the type tells
};

// Whether two facts name one mount: a move between paths on two mounts cannot be atomic.
inline bool same_mount(const MountFacts& a, const MountFacts& b) noexcept {
  return a.mount_point == b.mount_point && a.source == b.source && a.type == b.type;
}

// The file system that holds `path`, which must exist: 0, or −1 with errno. On Linux the mount
// of /proc/self/mountinfo with the path's device, the deepest one that holds the path (by its
// absolute form, links not followed; the deepest with the device where none does). Where the path
// cannot be examined (a share that lost its server), −1 with that errno, and `facts` hold the
// deepest mount whose point begins the path's absolute form, where one does (else their type is "").
int file_system_of(const char* path, MountFacts& facts);

// file_system_of for the directory or file `fd` holds open, which `path` names: its device taken
// from the descriptor, so that nothing is looked up by name (the path only picks among the mounts
// with that device).
int file_system_of_open(int fd, const char* path, MountFacts& facts);

// The arguments, blank-separated, of the process that serves a FUSE mount (its client), found in
// this mount namespace as the program named for the type's part after "fuse." whose last argument
// is the mount point; "" for other mounts, where none is found, and on Windows.
std::string client_arguments(const MountFacts& facts);

// ---- Names by case (name_case.cpp) ----

// Whether two names that differ only in case name one file: true on Windows, false on POSIX.
#ifdef _WIN32
inline constexpr bool names_ignore_case = true;
#else
inline constexpr bool names_ignore_case = false;
#endif

// The key two names of one directory share exactly when they name the same file: on POSIX the name
// itself; on Windows the upper case of its UTF-16 form (converted from the active code page), as
// Windows compares names, so that "É" and "é" in code page 1252 share one. For comparing only.
[[nodiscard]] std::string name_case_key(std::string_view name);

// The name under which the directory `directory` (a path ending in '/') holds the entry that
// `name` reaches, when that is another name than `name` in any case: on Windows the long form of
// a short (8.3) name, "weaving_group" for "WEAV~YK2" (GetLongPathNameW). "" when `name` reaches
// nothing or is that entry's own name, and always on POSIX, where a name is only itself.
[[nodiscard]] std::string long_name_of(std::string_view directory, std::string_view name);

// ---- Names (names.cpp) ----

// Whether '\' separates a path's parts, as on Windows (where '/' does too): a message then shows
// it as Windows writes it, single.
#ifdef _WIN32
inline constexpr bool backslash_separates_paths = true;
#else
inline constexpr bool backslash_separates_paths = false;
#endif

// The bytes that separate a path's components: '/' on POSIX; '/' and '\\' on Windows.
#ifdef _WIN32
inline constexpr std::string_view path_separators = "/\\";
#else
inline constexpr std::string_view path_separators = "/";
#endif

// The bytes that name `path` as the seam's calls take them (on Windows, in the active code page).
std::string path_bytes(const std::filesystem::path& path);

// The path that `bytes` name (on Windows, bytes in the active code page).
std::filesystem::path path_from_bytes(std::string_view bytes);

// Why this system cannot hold a file or directory of this name (one path component) as the name
// says, or "" when it can: a name it would rewrite, reserve for a device or refuse. On Windows
// judged on the name's UTF-16 characters: bytes that are no text in the active code page, a
// control character (named: "U+0009"), a character of <>:"|?*, a final dot or blank, a device.
[[nodiscard]] std::string reserved_name_reason(std::string_view name);

// Whether `name` holds one of the ASCII characters of `set` as this system reads names: its bytes
// on POSIX; on Windows its UTF-16 characters, so that the second byte of a double-byte character
// (code page 932: 0x5C in U+30BD) is never taken for the ASCII character it equals.
[[nodiscard]] bool name_holds_any(std::string_view name, std::string_view set);

// UTF-16 text, as Windows tools save a text file "as Unicode", in the encoding of this system's
// names: UTF-8 on POSIX; on Windows the active code page, character for character, never a
// look-alike. True; or false, with the first character the encoding cannot hold in `unheld` (a
// lone surrogate, which no encoding holds, as itself) and `bytes` not to be used.
bool text_from_utf16(std::u16string_view text, std::string& bytes, std::uint32_t& unheld);

// UTF-8 text (as a web page sends it) in the encoding of this system's names: as it is on POSIX,
// where names are bytes; on Windows the active code page, character for character. False with the
// first character the code page cannot hold in `unheld`, or 0 there when the text is no UTF-8.
bool text_from_utf8(std::string_view text, std::string& bytes, std::uint32_t& unheld);

// Text in the encoding of this system's names as UTF-8: as it is on POSIX; on Windows converted
// from the active code page.
std::string text_to_utf8(std::string_view bytes);

// The encoding of this system's names as a message names it: "UTF-8", or "code page 1252".
std::string names_encoding();

// Whether two names of one directory name the same file: byte for byte on POSIX; on Windows also
// when they differ only in case (name_case_key).
bool same_file_name(std::string_view a, std::string_view b) noexcept;

// ---- Directories opened where they stand (opened_directories.cpp) ----

// The directory argument of the calls below that takes their name as a path from the working
// directory, as the calls without one do.
inline constexpr int working_directory = -100;

// Opens the directory at `path`, following links (the root a site names may be one), so that
// what is opened, created, looked up and moved in it later is named relative to it, never through
// its path again. On Windows nobody may rename or remove the directory while it is open. A
// descriptor, or −1 with errno: ENOTDIR for anything else than a directory, ENOENT when nothing
// stands there. It is for working in, not for flushing or listing (on Linux it is opened as a
// path only, O_PATH, which costs a share no open of its own): sync_open_directory takes a
// directory from open_directory_at.
int open_directory(const char* path) noexcept;

// The same for the entry `name` of the open directory `dir`, except that a symbolic link there (on
// Windows, any reparse point) is not followed: −1 with error_symbolic_link.
int open_directory_at(int dir, const char* name) noexcept;

// Creates the directory `name` in the open directory `dir`, one level. 0 or −1 with errno (EEXIST
// when something stands there, a symbolic link included, which is never followed).
int make_directory_at(int dir, const char* name) noexcept;

// What stands at a name, as one look at it tells: nothing opened, nothing blocking.
struct FileStatus {
  FileKind kind = FileKind::missing;  // `missing` for ENOENT or ENOTDIR, and when `error` is set
  bool symbolic_link = false;         // a symbolic link (on Windows, any reparse point) stands there,
                                      // not followed: `kind` is `other`
  std::uint64_t size = 0;             // bytes
  std::int64_t modified = 0;          // last modification, seconds since the epoch
  int error = 0;                      // the errno value when what stands there could not be told
};

// What stands at the entry `name` of the open directory `dir` (working_directory: at the path
// `name`), a symbolic link at the last component followed only when `follow` is true. On a
// failure other than ENOENT or ENOTDIR, `error` and errno tell why. Whether a link stands there
// is for what a message or a finding says only: what must not go through a link is opened by
// open_unfollowed_at, or moved by move_held.
FileStatus examine_file_at(int dir, const char* name, bool follow = false) noexcept;

// How many names (hard links) the entry `name` of the open directory `dir` has, a symbolic link
// not followed; −1 with errno.
std::int64_t link_count_at(int dir, const char* name) noexcept;

// Removes the file (or symbolic link) `name` of the open directory `dir`, never a directory, as
// remove_file removes one at a path.
int remove_file_at(int dir, const char* name) noexcept;

// Opens the regular file `name` of the open directory `dir` as open_unfollowed opens one at a path.
int open_unfollowed_at(int dir, const char* name, OpenMode mode) noexcept;

// open_unfollowed_at, and how many names (hard links) the file has, in `links`, from the look the
// open takes at it anyway.
int open_unfollowed_at(int dir, const char* name, OpenMode mode, std::int64_t& links) noexcept;

// Flushes the open directory, so that entries created or removed in it are on disk. 0 or −1 with
// errno.
int sync_open_directory(int dir) noexcept;

// Which file `fd` holds open, as text that two descriptors of the same file share and no other
// file has while it exists: "DEVICE:INODE" on POSIX, "VOLUME:FILE-ID" in hexadecimal on Windows.
// "" when it cannot be had.
std::string file_identity(int fd);

// 1 when the entry `name` of the open directory `dir` (a link not followed) is the very file or
// directory that `fd` holds open (device and inode; volume and file ID), 0 when it is another or
// nothing stands there, −1 with errno when that cannot be told.
int names_open_file(int dir, const char* name, int fd) noexcept;

// Removes the entry `name` of the open directory `dir` only when it is the file whose identity
// (file_identity) is `identity`, which its holder keeps open so that no other file can come to
// have it: 0 when removed; 1 when another file (or a link, or a directory) stands there, which is
// left standing; −1 with errno (ENOENT when nothing stands there). On Windows the name is opened
// without sharing its deletion and the file removed through that handle once it is told to be the
// one, so nothing can come between; on POSIX, which removes only by name, another file renamed
// over the name between the look and the removal (microseconds) would be removed instead.
int remove_identified(int dir, const char* name, std::string_view identity) noexcept;

// ---- Owners and permissions (owners.cpp) ----

// Who owns a file and its permission bits, as the system keeps them.
struct FileOwner {
  bool known = false;       // false where it cannot be had (and on Windows, which keeps no such bits)
  std::uint32_t user = 0;   // uid
  std::uint32_t group = 0;  // gid
  std::uint32_t mode = 0;   // the permission bits (07777)
};

// The owner of `path` itself (a symbolic link is not followed).
[[nodiscard]] FileOwner file_owner(const char* path) noexcept;

// Whether the user `user` may write a file owned as `file` says, by its bits for the owner, the
// group (the user's own groups, from the system's user and group databases) and others; the
// superuser may write anything. True where the owner is not known.
[[nodiscard]] bool user_may_write(std::uint32_t user, const FileOwner& file);

// The user's login name, or "" when the system knows none.
[[nodiscard]] std::string user_name(std::uint32_t user);

// ---- The process (process.cpp) ----

// The program's tokens as its caller passed them, and for each token that this system's names
// cannot hold exactly, why.
struct CommandTokens {
  std::vector<const char*> tokens;  // ends in a null pointer; lives as long as the program
  std::vector<std::string> unheld;  // one per token: "" or "holds U+0141, which code page 1252 cannot hold"
};

// On POSIX `argv` itself. On Windows the wide command line's (GetCommandLineW), split as the C
// runtime splits it: position 0 by the program-name rule (a token that begins with a double quote
// runs to the next one, any other to the first blank or tab), the others by the usual rule
// (blanks separate, double quotes group, a backslash escapes a double quote); each token is then
// converted to the active code page character for character, never to a look-alike; a token
// that holds a character the code page has not holds its default character there instead, to be
// refused, and says so in `unheld`.
CommandTokens command_tokens(int argc, const char* const* argv);

// Makes standard output and error binary, so that every line end written is the program's own.
void binary_standard_streams() noexcept;

// The working directory's path as the seam's calls take it; "" when it cannot be had.
std::string current_directory();

// True when `fd` is a terminal (on Windows, a console).
bool is_terminal(int fd) noexcept;

// The exit status of a run that could not write its status file, as the system's callers test for
// it: 255 on POSIX; −1 on Windows, whose exit codes are 32 bits.
#ifdef _WIN32
inline constexpr int exit_status_unwritable = -1;
#else
inline constexpr int exit_status_unwritable = 255;
#endif

// ---- A program's run (programs.cpp) ----

// What became of a started program.
struct ProgramRun {
  int start_error = 0;  // 0 when it ran; else the errno value of why it could not be started
  bool exited = false;  // it ended by itself with `exit_status` (else a signal ended it)
  int exit_status = 0;  // as the system's callers see it (Windows: the 32-bit exit code as int)
  int signal = 0;       // the signal that ended it (POSIX)
  std::string output;   // its standard output and standard error, together, as it wrote them
};

// Starts the program `path` in `directory` with `tokens` as its whole argument vector (position 0
// included, as the site passes the file-name token there), standard input empty, and waits for it.
// On Windows the tokens form the command line: position 0 quoted by the program-name rule, the
// others by the usual rule, through CreateProcessW; a position 0 holding a double quote cannot be
// passed (EINVAL).
//
// With `held_lock` (a lock that lock_site took), the lock lasts as long as the program, however
// this process ends: on POSIX the program inherits the lock's descriptor, so that the lock stays
// held until it has ended too; on Windows, where a mutex's ownership cannot pass to another
// process, the program runs in a job that ends it when this process ends.
ProgramRun run_program(const char* path, const std::vector<std::string>& tokens, const char* directory,
                       std::intptr_t held_lock = -1);

// ---- Scratch files (scratch_files.cpp) ----

// Opens a new, empty file for reading and writing that no other program can open by a name and
// that the system removes when it is closed, also when the program is killed: in $TMPDIR (else
// /tmp) unnamed, or on Windows in the temporary directory with delete-on-close. Read it with
// read_at, write it with write_all at its position. A descriptor, or −1 with errno.
int open_scratch_file() noexcept;

// ---- The site-wide lock (site_lock.cpp) ----

// A held site lock; −1 holds nothing.
using SiteLockHandle = std::intptr_t;

// Takes the exclusive lock of the directory `path` names, which every process that names the same
// directory by any path shares, waiting at most `wait_ms` milliseconds. It creates no file, locks no
// byte of any file (so it keeps nobody from reading or writing), and the system releases it when
// the process ends; started processes do not inherit it. A handle, or −1 with errno (ETIMEDOUT
// when another holder kept it all that time). On Windows it is owned by the thread that took it.
SiteLockHandle lock_site(const char* path, unsigned wait_ms) noexcept;

// Releases a lock that lock_site took; −1 is nothing to release.
void unlock_site(SiteLockHandle lock) noexcept;

// ---- Threads (threads.cpp) ----

// The cores this process may run on (its affinity mask); 1 when that cannot be told.
unsigned usable_cores() noexcept;

// Runs work(arguments[k]) for each k below `count` at once: k = 0 on this thread, the others on
// threads of their own with small stacks (on this thread, one after another, when no thread can be
// had), and returns when all have. The work must not allocate much stack, nor throw.
void run_together(unsigned count, void (*work)(void* argument), void* const* arguments) noexcept;

}  // namespace zel::platform
