// The POSIX calls the standard library lacks, behind a table of function pointers that tests can
// replace to make a rename, a lock, a write or a flush fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace zel::platform {

// The raw calls. Each entry has the signature and the errno contract of the POSIX call it names.
struct SystemCalls {
  int (*renameat2)(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, unsigned flags);
  int (*link)(const char* oldpath, const char* newpath);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path, mode_t mode);
  int (*flock)(int fd, int operation);
  int (*fsync)(int fd);
  ssize_t (*write)(int fd, const void* data, std::size_t size);
  int (*ftruncate)(int fd, off_t length);
};

// The table in use. Tests may overwrite entries and must restore them; nothing is guarded.
SystemCalls& system_calls() noexcept;

// The table of the real calls, for restoring.
const SystemCalls& real_system_calls() noexcept;

// Moves `from` to `to` without ever replacing `to`: renameat2(RENAME_NOREPLACE), or link() then
// unlink() where the file system does not offer it, with the target's directory flushed between
// the two. 0, or −1 with errno (EEXIST when `to` exists, ENOENT when `from` is missing); on
// failure nothing has changed.
int rename_noreplace(const char* from, const char* to) noexcept;

// Takes an exclusive flock on `fd`, waiting for it; retried on EINTR. 0 or −1 with errno.
int lock_exclusive(int fd) noexcept;

// Flushes the file's data and metadata to disk. 0 or −1 with errno.
int sync_file(int fd) noexcept;

// Flushes a directory, so that entries created or removed in it are on disk. 0 or −1 with errno.
int sync_directory(const char* path) noexcept;

// Writes all `size` bytes, retrying short writes and EINTR. 0 or −1 with errno.
int write_all(int fd, const void* data, std::size_t size) noexcept;

// errno after an operation met something other than a regular file (a directory, FIFO, socket or
// device) where it needs one: a value no system call sets.
inline constexpr int error_not_regular_file = 0x7a01;

// The reason text for an errno value: the system's, or "not a regular file".
const char* error_text(int error) noexcept;

// Opens a regular file with `flags` (O_CLOEXEC added) so that the open itself never blocks, as it
// would on a FIFO: a file descriptor, or −1 with errno, error_not_regular_file when `path` names
// anything but a regular file (a symlink is followed).
int open_regular(const char* path, int flags, mode_t mode = 0666) noexcept;

enum class FileKind { missing, regular, directory, other };

// What `path` names, without following a final symlink (a symlink is `other`) when `follow` is
// false. `missing` only for ENOENT or ENOTDIR; other failures give −1 with errno.
int file_kind(const char* path, bool follow, FileKind& kind) noexcept;

// Creates one directory level. 0 or −1 with errno.
int make_directory(const char* path) noexcept;

// Cuts the file back to `length` bytes. 0 or −1 with errno.
int truncate_file(int fd, off_t length) noexcept;

// What stands at a path, with the size and age a check of the store shows.
struct FileStatus {
  FileKind kind = FileKind::missing;
  std::uint64_t size = 0;     // bytes
  std::int64_t modified = 0;  // last modification, seconds since the epoch
};

// The status of `path` itself (a symbolic link is not followed), nothing opened, nothing blocking.
// FileKind::missing when it cannot be had.
FileStatus file_status(const char* path) noexcept;

// Reads at most `size` bytes from the file position; retried on EINTR. Bytes read, 0 at the end,
// or −1 with errno.
long read_some(int fd, void* data, std::size_t size) noexcept;

// Makes the file's content exactly `size` bytes of `data`: written over from its start, then cut
// to that length, so that the file is never empty on the way. 0, or −1 with errno.
int rewrite_content(int fd, const void* data, std::size_t size) noexcept;

// Calls `on_entry` with the name and kind of each entry of the directory but "." and "..", in the
// order the directory gives them; the kind comes from the listing where the file system says it,
// else from the entry's own status (a link is not followed, so it is `other`). 0, or −1 with
// errno when the directory cannot be opened or read.
int list_directory(const char* path, const std::function<void(std::string_view, FileKind)>& on_entry);

// True when `fd` is a terminal.
bool is_terminal(int fd) noexcept;

}  // namespace zel::platform
