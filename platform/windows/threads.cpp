// Threads on Windows: the cores the process may use, and work run on several at once.
#include <windows.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "platform/system_calls.h"

namespace zel::platform {
namespace {

constexpr std::size_t thread_stack = 256 * 1024;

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

unsigned usable_cores() noexcept {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) return 1;
  return static_cast<unsigned>(std::max(1, std::popcount(static_cast<std::uint64_t>(process))));
}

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

}  // namespace zel::platform
