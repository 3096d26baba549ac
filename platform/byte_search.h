// Finding bytes in a buffer, by the fastest search the system's C library has (no system call:
// the scanners of zel::lists use it on every window of a list).
#pragma once

#include <cstddef>
#include <string_view>

namespace zel::platform {

// The first place in `data[0, size)` where `text` stands; nullptr when nowhere.
const char* find_bytes(const char* data, std::size_t size, std::string_view text) noexcept;

}  // namespace zel::platform
