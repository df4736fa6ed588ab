// The agent's one out-of-memory policy at its C entry points: a call that runs out of memory, or
// is asked to build a text longer than a string can hold, returns its failure value with errno
// ENOMEM, having released what it held; no exception leaves it. Every other exception is a fault
// of the program and ends the process (the wrappers are noexcept).
//   int zyl_thing(const char *path) {
//     return qor::guarded(1, [&] { ... return 0; });
//   }
#pragma once

#include <errno.h>

#include <new>
#include <stdexcept>
#include <type_traits>

namespace qor {

// The result's type is the work's; failure converts to it.
template <class Work>
std::invoke_result_t<Work &> guarded(std::invoke_result_t<Work &> failure, Work &&work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc &) {
  } catch (const std::length_error &) {
  }
  errno = ENOMEM;
  return failure;
}

// An entry point without a result: it gives up and returns.
template <class Work>
void guardedVoid(Work &&work) noexcept {
  try {
    work();
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
  } catch (const std::length_error &) {
    errno = ENOMEM;
  }
}

}  // namespace qor
