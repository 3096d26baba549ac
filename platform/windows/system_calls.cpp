// The platform seam on Windows: Win32 calls on UTF-16 paths converted from the active code page,
// with every error mapped to the errno value, and so the reason text, that Linux gives.
#include "platform/system_calls.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/windows/wide_text.h"

#ifdef ZEL_FAULT_INJECTION
#include "platform/windows/fault_table.h"
#endif

namespace zel::platform {
namespace {

#ifdef ZEL_FAULT_INJECTION
// Constant-initialised: no code runs before main.
constexpr SystemCalls real_calls{
    ::MoveFileExW, ::CreateDirectoryW, ::LockFileEx, ::FlushFileBuffers, ::WriteFile, ::SetEndOfFile,
};
constinit SystemCalls calls = real_calls;
#define ZEL_CALL(name) calls.name
#else
#define ZEL_CALL(name) ::name
#endif

constexpr std::size_t thread_stack = 256 * 1024;

// A descriptor is the handle's value, whose two lowest bits Windows leaves to the program; the
// lowest marks a file opened to append.
constexpr int append_bit = 1;

HANDLE handle_of(int fd) noexcept {
  return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd & ~3));  // NOLINT(performance-no-int-to-ptr)
}

// The errno value Linux gives for what the Windows error code says.
int errno_of(DWORD error) noexcept {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NO_UNICODE_TRANSLATION:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOTSUP;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

// Fails with the errno value of the last Windows error.
int fail() noexcept {
  errno = errno_of(::GetLastError());
  return -1;
}

DWORD attributes_of(const std::wstring& path) noexcept { return ::GetFileAttributesW(path.c_str()); }

// Fails for an operation on `path` as Linux would: Windows says "path not found" where a
// directory of the path is a file (Linux: ENOTDIR) and "access denied" for opening a directory
// as a file (Linux: EISDIR).
int fail_on(const std::wstring& path) noexcept {
  const DWORD error = ::GetLastError();
  errno = errno_of(error);
  if (error == ERROR_ACCESS_DENIED) {
    const DWORD attributes = attributes_of(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) errno = EISDIR;
  } else if (error == ERROR_PATH_NOT_FOUND) {
    for (std::size_t end = path.find_last_of(L"/\\"); end != std::wstring::npos && end > 0;
         end = path.find_last_of(L"/\\", end - 1)) {
      const DWORD attributes = attributes_of(path.substr(0, end));
      if (attributes == INVALID_FILE_ATTRIBUTES) continue;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) errno = ENOTDIR;
      break;
    }
  }
  return -1;
}

// The path in UTF-16, converted from the active code page as the site's own programs name their
// files; never given the "\\?\" prefix, so that a path means what it means to them.
bool wide_path(const char* path, std::wstring& wide) noexcept {
  const int length = ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
  if (length <= 0) return false;
  try {
    wide.resize(static_cast<std::size_t>(length));
  } catch (...) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide.data(), length) == length;
}

// Every share flag: another program's open never waits for or fails on ours, nor ours on theirs.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The file opened, or INVALID_HANDLE_VALUE with errno set.
HANDLE open_handle(const char* path, DWORD access, DWORD disposition, DWORD flags) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) {
    fail();
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE handle = ::CreateFileW(wide.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) fail_on(wide);
  return handle;
}

OVERLAPPED at_offset(FileOffset offset) noexcept {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return overlapped;
}

// The list lock's byte range: one byte far past any real list's end, so that the lock, which
// Windows enforces on reads and writes of the range, never stands in anybody's way.
constexpr FileOffset lock_offset = FileOffset{1} << 62;

}  // namespace

#ifdef ZEL_FAULT_INJECTION
SystemCalls& system_calls() noexcept { return calls; }
const SystemCalls& real_system_calls() noexcept { return real_calls; }
#endif

std::string path_bytes(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty()) return {};
  const int wide_length = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

std::filesystem::path path_from_bytes(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int byte_length = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byte_length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), byte_length, wide.data(), length);
  return std::filesystem::path(std::move(wide));
}

std::vector<const char*> command_tokens(int /*argc*/, const char* const* /*argv*/) {
  static std::vector<std::string> kept;  // the tokens' bytes, for as long as the program runs
  kept.clear();
  const char* next = ::GetCommandLineA();
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // Position 0: the program-name rule, quotes taken away, nothing escaped.
  std::string first;
  if (*next == '"') {
    for (++next; *next != '\0' && *next != '"'; ++next) first += *next;
    if (*next == '"') ++next;
  } else {
    for (; *next != '\0' && !blank(*next); ++next) first += *next;
  }
  kept.push_back(std::move(first));
  for (;;) {
    while (blank(*next)) ++next;
    if (*next == '\0') break;
    std::string token;
    bool quoted = false;
    for (; *next != '\0' && (quoted || !blank(*next)); ++next) {
      std::size_t backslashes = 0;
      while (*next == '\\') {
        ++backslashes;
        ++next;
      }
      if (*next == '"') {
        // 2n backslashes and a quote: n backslashes, and the quote groups; 2n + 1: n and a quote.
        token.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          token += '"';
        } else if (quoted && next[1] == '"') {
          token += '"';  // "" inside quotes is one quote
          ++next;
        } else {
          quoted = !quoted;
        }
      } else {
        token.append(backslashes, '\\');
        if (*next == '\0' || (!quoted && blank(*next))) break;
        token += *next;
      }
    }
    kept.push_back(std::move(token));
  }
  std::vector<const char*> tokens;
  for (const std::string& token : kept) tokens.push_back(token.c_str());
  tokens.push_back(nullptr);
  return tokens;
}

void binary_standard_streams() noexcept {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

int open_regular(const char* path, OpenMode mode) noexcept {
  // Binary always: every CR LF is the program's own, none comes from a text-mode translation.
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  if (mode == OpenMode::write) {
    access = GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
  } else if (mode == OpenMode::append) {
    access = GENERIC_READ | GENERIC_WRITE;
    disposition = OPEN_ALWAYS;
  } else if (mode == OpenMode::update) {
    access = GENERIC_READ | GENERIC_WRITE;
  }
  const HANDLE handle = open_handle(path, access, disposition, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE) {
    // Linux opens a directory for reading, and then finds it is no regular file.
    if (errno == EISDIR && mode == OpenMode::read) errno = error_not_regular_file;
    return -1;
  }
  // A device (CON, NUL, COM1, a pipe) is no regular file; opening one does not block.
  if (::GetFileType(handle) != FILE_TYPE_DISK) {
    ::CloseHandle(handle);
    errno = error_not_regular_file;
    return -1;
  }
  const auto value = reinterpret_cast<std::intptr_t>(handle);
  if (value < 0 || value > 0x7FFFFFF0 || (value & 3) != 0) {  // never seen; refused rather than misread
    ::CloseHandle(handle);
    errno = EMFILE;
    return -1;
  }
  return static_cast<int>(value) | (mode == OpenMode::append ? append_bit : 0);
}

int close_file(int fd) noexcept { return ::CloseHandle(handle_of(fd)) ? 0 : fail(); }

std::ptrdiff_t read_some(int fd, void* buffer, std::size_t size) noexcept {
  DWORD got = 0;
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle_of(fd), buffer, want, &got, nullptr)) {
    if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE) return 0;
    return fail();
  }
  return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t read_at(int fd, void* buffer, std::size_t size, FileOffset offset) noexcept {
  DWORD got = 0;
  OVERLAPPED overlapped = at_offset(offset);
  const auto want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!::ReadFile(handle_of(fd), buffer, want, &got, &overlapped)) {
    if (::GetLastError() == ERROR_HANDLE_EOF) return 0;
    return fail();
  }
  return static_cast<std::ptrdiff_t>(got);
}

int write_all(int fd, const void* data, std::size_t size) noexcept {
  const HANDLE handle = handle_of(fd);
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    BOOL done;
    if ((fd & append_bit) != 0) {
      // The offset that means "at the file's end", as a file opened to append writes on POSIX.
      OVERLAPPED at_end{};
      at_end.Offset = 0xFFFFFFFFu;
      at_end.OffsetHigh = 0xFFFFFFFFu;
      done = ZEL_CALL(WriteFile)(handle, next, chunk, &written, &at_end);
    } else {
      done = ZEL_CALL(WriteFile)(handle, next, chunk, &written, nullptr);
    }
    if (!done) return fail();
    if (written == 0) {  // a zero-byte write of a non-empty buffer means no room
      errno = ENOSPC;
      return -1;
    }
    next += written;
    size -= written;
  }
  return 0;
}

int truncate_file(int fd, FileOffset length) noexcept {
  const HANDLE handle = handle_of(fd);
  LARGE_INTEGER position;
  position.QuadPart = length;
  if (!::SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) return fail();
  return ZEL_CALL(SetEndOfFile)(handle) ? 0 : fail();
}

int sync_file(int fd) noexcept { return ZEL_CALL(FlushFileBuffers)(handle_of(fd)) ? 0 : fail(); }

int lock_exclusive(int fd) noexcept {
  OVERLAPPED range = at_offset(lock_offset);
  return ZEL_CALL(LockFileEx)(handle_of(fd), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) ? 0 : fail();
}

FileOffset regular_file_size(int fd) noexcept {
  const HANDLE handle = handle_of(fd);
  LARGE_INTEGER size;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

FileOffset file_position(int fd) noexcept {
  LARGE_INTEGER zero{};
  LARGE_INTEGER position;
  if (!::SetFilePointerEx(handle_of(fd), zero, &position, FILE_CURRENT)) return fail();
  return position.QuadPart;
}

int set_file_position(int fd, FileOffset offset) noexcept {
  LARGE_INTEGER position;
  position.QuadPart = offset;
  return ::SetFilePointerEx(handle_of(fd), position, nullptr, FILE_BEGIN) ? 0 : fail();
}

int sync_directory(const char* path) noexcept {
  // A directory opened for writing with backup semantics is the one directory handle Windows
  // lets FlushFileBuffers act on.
  const HANDLE handle = open_handle(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  const bool flushed = ZEL_CALL(FlushFileBuffers)(handle) != 0;
  const DWORD error = ::GetLastError();
  ::CloseHandle(handle);
  if (flushed) return 0;
  errno = errno_of(error);
  return -1;
}

namespace {

// The kind of a file by its attributes; a link or junction (a reparse point) is not followed.
FileKind kind_of(DWORD attributes) noexcept {
  if ((attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) != 0) return FileKind::other;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::directory : FileKind::regular;
}

// A file time (100 ns since 1601) in seconds since 1970.
std::int64_t unix_seconds(FILETIME time) noexcept {
  const std::uint64_t ticks = (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  return static_cast<std::int64_t>(ticks / 10000000u) - 11644473600;
}

// The wide text in the active code page.
std::string narrow(const wchar_t* text) {
  const int length = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(length, 1)), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, text, -1, bytes.data(), length, nullptr, nullptr);
  bytes.pop_back();  // the terminating NUL
  return bytes;
}

}  // namespace

FileStatus file_status(const char* path) noexcept {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!wide_path(path, wide) || !::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return {};
  return {kind_of(data.dwFileAttributes), (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow,
          unix_seconds(data.ftLastWriteTime)};
}

int rewrite_content(int fd, const void* data, std::size_t size) noexcept {
  if (set_file_position(fd, 0) != 0) return -1;
  if (write_all(fd, data, size) != 0) return -1;
  return truncate_file(fd, static_cast<FileOffset>(size));
}

int list_directory(const char* path, const std::function<void(std::string_view, FileKind)>& on_entry) {
  std::wstring pattern;
  if (!wide_path(path, pattern)) return fail();
  pattern.pop_back();  // the NUL that wide_path counts
  if (!pattern.empty() && pattern.back() != L'/' && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  const HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND ? 0 : fail();
  int result = 0;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    on_entry(narrow(entry.cFileName), kind_of(entry.dwFileAttributes));
  } while (::FindNextFileW(search, &entry));
  if (::GetLastError() != ERROR_NO_MORE_FILES) result = fail();
  ::FindClose(search);
  return result;
}

bool is_terminal(int fd) noexcept {
  DWORD mode = 0;
  const HANDLE handle = fd == 2   ? ::GetStdHandle(STD_ERROR_HANDLE)
                        : fd == 1 ? ::GetStdHandle(STD_OUTPUT_HANDLE)
                                  : handle_of(fd);
  return ::GetFileType(handle) == FILE_TYPE_CHAR && ::GetConsoleMode(handle, &mode) != 0;
}

int make_directory(const char* path) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) return fail();
  return ZEL_CALL(CreateDirectoryW)(wide.c_str(), nullptr) ? 0 : fail_on(wide);
}

int file_kind(const char* path, bool follow, FileKind& kind) noexcept {
  std::wstring wide;
  if (!wide_path(path, wide)) return fail();
  const DWORD attributes = attributes_of(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return fail();
    kind = FileKind::missing;
    return 0;
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !follow) {
    kind = FileKind::other;
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    kind = FileKind::directory;
  } else {
    kind = (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? FileKind::other : FileKind::regular;
  }
  return 0;
}

int rename_noreplace(const char* from, const char* to) noexcept {
  std::wstring wide_from;
  std::wstring wide_to;
  if (!wide_path(from, wide_from) || !wide_path(to, wide_to)) return fail();
  // Without MOVEFILE_REPLACE_EXISTING the move never replaces a file: of two moves to one target
  // one wins and the other fails with ERROR_ALREADY_EXISTS, leaving its file where it was.
  return ZEL_CALL(MoveFileExW)(wide_from.c_str(), wide_to.c_str(), MOVEFILE_WRITE_THROUGH) ? 0 : fail_on(wide_to);
}

int remove_second_name(const char*, const char*) noexcept { return 1; }

const char* error_text(int error) noexcept {
  // The texts Linux prints, so that a message reads the same on both systems.
  switch (error) {
    case EEXIST:
      return "File exists";
    case ENOENT:
      return "No such file or directory";
    case EACCES:
      return "Permission denied";
    case EBUSY:
      return "Device or resource busy";
    case ENOSPC:
      return "No space left on device";
    case ENOTDIR:
      return "Not a directory";
    case EISDIR:
      return "Is a directory";
    case ENOTEMPTY:
      return "Directory not empty";
    case EROFS:
      return "Read-only file system";
    case ENAMETOOLONG:
      return "File name too long";
    case EINVAL:
      return "Invalid argument";
    case ENOMEM:
      return "Cannot allocate memory";
    case ENOTSUP:
      return "Operation not supported";
    case EBADF:
      return "Bad file descriptor";
    case EMFILE:
      return "Too many open files";
    case EIO:
      return "Input/output error";
    case error_not_regular_file:
      return "not a regular file";
    default:
      return std::strerror(error);
  }
}

namespace {

char ascii_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool same_file_name(std::string_view a, std::string_view b) noexcept {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_upper(x) == ascii_upper(y); });
}

std::string_view reserved_name_reason(std::string_view name) noexcept {
  if (name.find_first_of("<>:\"|?*") != std::string_view::npos) return "holds a character Windows forbids in names";
  if (!name.empty() && (name.back() == '.' || name.back() == ' '))
    return "ends in a dot or a blank, which Windows drops";
  // A device name, bare or with any extension, names the device in every directory.
  const std::string_view stem = name.substr(0, name.find('.'));
  std::array<char, 4> head{};
  if (stem.size() == 3 || stem.size() == 4) {
    for (std::size_t k = 0; k < stem.size(); ++k) head[k] = ascii_upper(stem[k]);
    const std::string_view word(head.data(), 3);
    const bool plain = stem.size() == 3 && (word == "CON" || word == "PRN" || word == "AUX" || word == "NUL");
    const bool numbered = stem.size() == 4 && (word == "COM" || word == "LPT") && head[3] >= '1' && head[3] <= '9';
    if (plain || numbered) return "is a device name on Windows";
  }
  return {};
}

unsigned usable_cores() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  return static_cast<unsigned>(std::max(1, std::popcount(static_cast<std::uint64_t>(process))));
}

namespace {

struct Work {
  void (*work)(void*);
  void* argument;
};

DWORD WINAPI run_work(void* argument) {
  const Work& work = *static_cast<const Work*>(argument);
  work.work(work.argument);
  return 0;
}

}  // namespace

void run_together(unsigned count, void (*work)(void* argument), void* const* arguments) noexcept {
  constexpr unsigned most = 64;
  count = std::min(count, most);
  if (count == 0) return;
  std::array<Work, most> works{};
  std::array<HANDLE, most> threads{};
  for (unsigned k = 1; k < count; ++k) {
    works[k] = Work{work, arguments[k]};
    threads[k] = ::CreateThread(nullptr, thread_stack, run_work, &works[k], STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  }
  work(arguments[0]);
  for (unsigned k = 1; k < count; ++k) {
    if (threads[k] != nullptr) {
      ::WaitForSingleObject(threads[k], INFINITE);
      ::CloseHandle(threads[k]);
    } else {
      work(arguments[k]);  // no thread to be had: this one does that part too
    }
  }
}

const char* find_bytes(const char* data, std::size_t size, std::string_view text) noexcept {
  const std::size_t at = std::string_view(data, size).find(text);
  return at == std::string_view::npos ? nullptr : data + at;
}

int errno_of_last_error() noexcept { return errno_of(::GetLastError()); }

}  // namespace zel::platform
