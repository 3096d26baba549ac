// A file of the store read where it stands: opened beneath the store's root one name at a time,
// no symbolic link followed on the way, so that a link planted in the store leads no reader out
// of it (the store's root and the directories above it may be links, as the store's layout says).
//
//   zel::StoreFile list = zel::open_store_file(zel::get_relative_data_path(), {"DobbyFile", group});
//   zel::for_each_line(list, [](const zel::Line& line) { ...; return true; });
//   zel::StoreFile pattern = zel::open_store_file(root, {"Dobby", group, file});
//   while (pattern.read(buffer, sizeof buffer) > 0) ...
//
// Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string_view>

#include <zel/lists.h>

namespace zel {

// What identifies a file and what a cache of its bytes needs to know of it.
struct StoreFileFacts {
  std::uint64_t device = 0;      // the device (on Windows, the volume's serial number)
  std::uint64_t file = 0;        // the inode (on Windows, the file index)
  std::uint64_t size = 0;        // bytes, when it was opened
  std::int64_t modified_ns = 0;  // last modification, nanoseconds since 1970
};

// An open file of the store, for reading. Move-only; closed by the destructor.
class StoreFile {
 public:
  StoreFile() noexcept = default;  // nothing open: outcome() is failed
  StoreFile(StoreFile&& other) noexcept;
  StoreFile& operator=(StoreFile&& other) noexcept;
  StoreFile(const StoreFile&) = delete;
  StoreFile& operator=(const StoreFile&) = delete;
  ~StoreFile();

  [[nodiscard]] bool ok() const noexcept { return fd_ >= 0; }
  // read when open; else missing, not_regular, symbolic_link (a link among the names) or failed.
  [[nodiscard]] LinesOutcome outcome() const noexcept { return outcome_; }
  // errno of the failed step, else 0.
  [[nodiscard]] int error() const noexcept { return error_; }
  [[nodiscard]] const StoreFileFacts& facts() const noexcept { return facts_; }
  // Up to `size` bytes from the file's current position: the count, 0 at its end, −1 on an error.
  std::ptrdiff_t read(char* buffer, std::size_t size) noexcept;

 private:
  friend StoreFile open_store_file(const std::filesystem::path& root, std::initializer_list<std::string_view> names);
  friend LinesRead for_each_line(StoreFile& file, const std::function<bool(const Line&)>& on_line,
                                 const LineLimits& limits);
  friend int file_has_line(const StoreFile& file, std::string_view text);
  int fd_ = -1;
  LinesOutcome outcome_ = LinesOutcome::failed;
  int error_ = 0;
  StoreFileFacts facts_;
};

// Opens the regular file that `names` name beneath the directory `root` (e.g. {"Dobby", group,
// file}): every name is one component, a directory but the last, none followed through a link
// (on Windows, any reparse point). A name that is empty, "." or "..", or holds '/', '\' or a NUL
// byte is never looked up (outcome failed, error EINVAL).
[[nodiscard]] StoreFile open_store_file(const std::filesystem::path& root,
                                        std::initializer_list<std::string_view> names);

// for_each_line() on a store file from its current position, by the same line rule and limits
// (LineLimits::follow_link has no say: the file is open). The outcome is read or failed; a file
// that is not open gives its own outcome with no line read.
LinesRead for_each_line(StoreFile& file, const std::function<bool(const Line&)>& on_line,
                        const LineLimits& limits = {});

// file_has_line() on a store file, from its start: 1 when some line equals `text`, −1 otherwise
// (also when the file is not open or cannot be read), by the same fast scan.
[[nodiscard]] int file_has_line(const StoreFile& file, std::string_view text);

}  // namespace zel
