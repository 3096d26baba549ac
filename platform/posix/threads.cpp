// Threads on POSIX systems: the cores the process may use, and work run on several at once.
#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <array>

#include "platform/system_calls.h"

namespace zel::platform {
namespace {

constexpr std::size_t thread_stack = 256 * 1024;

struct Work {
  void (*work)(void*);
  void* argument;
};

void* run_work(void* argument) {
  const Work& work = *static_cast<const Work*>(argument);
  work.work(work.argument);
  return nullptr;
}

}  // namespace

unsigned usable_cores() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

void run_together(unsigned count, void (*work)(void* argument), void* const* arguments) noexcept {
  constexpr unsigned most = 64;
  count = std::min(count, most);
  if (count == 0) return;
  std::array<Work, most> works{};
  // Plain POSIX threads with small stacks: nothing is allocated on their side, so no thread
  // grows a heap arena of its own. They start with every signal blocked, so that a signal for
  // the process is handled by one of the program's own threads, as it would be without them.
  sigset_t all_signals;
  sigset_t signals_before;
  ::sigfillset(&all_signals);
  const bool masked = ::pthread_sigmask(SIG_SETMASK, &all_signals, &signals_before) == 0;
  pthread_attr_t attributes;
  const bool have_attributes = ::pthread_attr_init(&attributes) == 0;
  if (have_attributes) ::pthread_attr_setstacksize(&attributes, thread_stack);
  std::array<pthread_t, most> threads{};
  std::array<bool, most> started{};
  for (unsigned k = 1; k < count; ++k) {
    works[k] = Work{work, arguments[k]};
    started[k] = ::pthread_create(&threads[k], have_attributes ? &attributes : nullptr, run_work, &works[k]) == 0;
  }
  if (have_attributes) ::pthread_attr_destroy(&attributes);
  if (masked) ::pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
  work(arguments[0]);
  for (unsigned k = 1; k < count; ++k) {
    if (started[k]) {
      ::pthread_join(threads[k], nullptr);
    } else {
      work(arguments[k]);  // no thread to be had: this one does that part too
    }
  }
}

}  // namespace zel::platform
