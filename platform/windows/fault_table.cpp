// The Windows seam's fault table: the real calls until a test rewrites an entry.
#include "platform/windows/fault_table.h"

namespace zel::platform {
namespace {

// Constant-initialised: no code runs before main.
constexpr SystemCalls real_calls{
    ::MoveFileExW, ::CreateDirectoryW, ::LockFileEx, ::FlushFileBuffers, ::WriteFile, ::SetEndOfFile,
};
constinit SystemCalls calls = real_calls;

}  // namespace

SystemCalls& system_calls() noexcept { return calls; }
const SystemCalls& real_system_calls() noexcept { return real_calls; }

}  // namespace zel::platform
