// SPDX-License-Identifier: MIT
// Hooks of the constant-time checks (ct/): in a build with QUORV_CT_CHECK
// defined they mark which bytes are secret, so that every conditional jump or
// memory address that depends on them is reported. Two checkers use them:
//   valgrind memcheck (the ct preset): secret bytes are undefined memory, and
//     memcheck reports their use as a use of uninitialised memory;
//   clang MemorySanitizer (the ct-msan preset, run natively, so that it also
//     sees the AVX-512 vector lanes, which valgrind cannot run): secret bytes
//     are poisoned, and MemorySanitizer reports a branch, a load or store
//     address, or the mask of a masked load or store that depends on them.
// In every other build they compile to nothing.
#pragma once

#include <cstddef>

#if defined(QUORV_CT_CHECK)
#if defined(__has_feature)
#if __has_feature(memory_sanitizer)
#define QUORV_CT_MSAN 1
#endif
#endif
#if defined(QUORV_CT_MSAN)
#include <sanitizer/msan_interface.h>
#else
#include <valgrind/memcheck.h>
#endif
#endif

namespace util {

// Marks `size` bytes at `data` as secret. Their values are left unchanged.
// Outside the checkers (or without QUORV_CT_CHECK) a no-op. Constant-time.
inline void ct_classify([[maybe_unused]] void* data,
                        [[maybe_unused]] std::size_t size) {
#if defined(QUORV_CT_MSAN)
  __msan_poison(data, size);
#elif defined(QUORV_CT_CHECK)
  VALGRIND_MAKE_MEM_UNDEFINED(data, size);
#endif
}

// Marks `size` bytes at `data` as public again: only for values that are
// public by design (what a proof publishes) or whose only use is an assertion
// that always holds. Each call says why at its site. A no-op outside the
// checkers. Constant-time.
inline void ct_declassify([[maybe_unused]] const void* data,
                          [[maybe_unused]] std::size_t size) {
#if defined(QUORV_CT_MSAN)
  __msan_unpoison(data, size);
#elif defined(QUORV_CT_CHECK)
  VALGRIND_MAKE_MEM_DEFINED(data, size);
#endif
}

}  // namespace util
