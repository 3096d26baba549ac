// The toolkit throws nothing: the one place where running out of memory becomes a result (internal).
#pragma once

#include <new>
#include <stdexcept>

namespace zel::detail {

// Runs `work` and returns true, or false when it ran out of memory (std::bad_alloc) or asked a
// container for more than it can hold (std::length_error). What `work` did before that stays done.
template <class Work>
bool try_allocating(Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace zel::detail
